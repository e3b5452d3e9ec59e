// The binding table: operation name + JSON arguments -> JSON result or error
// text. Every bound operation of the application is registered here once, with
// its typed signature; the table converts arguments and results.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/result.h"

namespace herald::bridge {

using json = nlohmann::ordered_json;

namespace detail {

template <class T>
struct IsResult : std::false_type {};
template <class T>
struct IsResult<Result<T>> : std::true_type {
  using Value = T;
};

template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};

// Converts one JSON argument into a parameter, refusing loose conversions
// (a string for a bool, a fraction for an integer).
template <class T>
Result<T> argumentAs(const json& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<V, bool>) {
    if (!value.is_boolean()) return Error("expected a bool");
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<V>) {
    if (!value.is_number_integer()) return Error("expected an integer");
    if (value.is_number_unsigned()) {
      auto u = value.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<V>::max())) {
        return Error("integer out of range");
      }
      return static_cast<V>(u);
    }
    auto i = value.get<std::int64_t>();
    if (i < static_cast<std::int64_t>(std::numeric_limits<V>::min()) ||
        (i > 0 && static_cast<std::uint64_t>(i) >
                      static_cast<std::uint64_t>(std::numeric_limits<V>::max()))) {
      return Error("integer out of range");
    }
    return static_cast<V>(i);
  } else if constexpr (std::is_same_v<V, std::string>) {
    if (!value.is_string()) return Error("expected a string");
    return value.get<std::string>();
  } else {
    // Records: their own from_json decides; its exceptions stay here.
    try {
      return value.get<V>();
    } catch (const std::exception& e) {
      return Error(e.what());
    }
  }
}

template <class T>
json resultToJSON(T&& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (IsPair<V>::value) {
    return json::array({json(value.first), json(value.second)});
  } else {
    return json(std::forward<T>(value));
  }
}

template <class R>
Result<json> toCallResult(R&& r) {
  using V = std::remove_cvref_t<R>;
  if constexpr (IsResult<V>::value) {
    if (!r) return r.error();
    if constexpr (std::is_void_v<typename IsResult<V>::Value>) {
      return json(nullptr);
    } else {
      return resultToJSON(std::move(*r));
    }
  } else {
    return resultToJSON(std::forward<R>(r));
  }
}

template <class F>
struct Signature : Signature<decltype(&std::remove_cvref_t<F>::operator())> {};
template <class C, class R, class... A>
struct Signature<R (C::*)(A...) const> {
  using Return = R;
  using Args = std::tuple<std::remove_cvref_t<A>...>;
};

}  // namespace detail

class BindingTable {
 public:
  using Call = std::function<Result<json>(const json& args)>;

  // Registers `fn` (a lambda) under `name`. Its parameters are decoded from the
  // JSON argument list in order; its result (a value, Status, Result<T> or a
  // pair for two results) is encoded back.
  template <class F>
  void Bind(std::string name, F fn) {
    using Sig = detail::Signature<F>;
    calls_[name] = [name, fn = std::move(fn)](const json& args) -> Result<json> {
      return invoke<typename Sig::Return>(
          name, fn, args, std::make_index_sequence<std::tuple_size_v<typename Sig::Args>>{},
          static_cast<typename Sig::Args*>(nullptr));
    };
  }

  // Runs an operation. Unknown names and malformed arguments are errors; the
  // operation's own error is returned with its text passed through the error
  // filter, when one is set.
  Result<json> Invoke(std::string_view method, const json& args) const;
  bool Has(std::string_view method) const { return calls_.contains(std::string(method)); }

  // Rewrites every error text before it leaves the table (the application
  // masks the user's home folder with it).
  void SetErrorFilter(std::function<std::string(std::string_view)> filter) {
    errorFilter_ = std::move(filter);
  }

 private:
  template <class R, class F, std::size_t... I, class... A>
  static Result<json> invoke(const std::string& name, const F& fn, const json& args,
                             std::index_sequence<I...>, std::tuple<A...>*) {
    if (!args.is_array() || args.size() != sizeof...(A)) {
      return Error(fmt::format("{}: expected {} argument(s)", name, sizeof...(A)));
    }
    std::tuple<Result<A>...> decoded{detail::argumentAs<A>(args[I])...};
    Error* bad = nullptr;
    std::size_t badIndex = 0;
    ((bad == nullptr && !std::get<I>(decoded) ? (bad = &std::get<I>(decoded).error(), badIndex = I)
                                              : 0),
     ...);
    if (bad != nullptr) {
      return Error(fmt::format("{}: argument {}: {}", name, badIndex + 1, bad->Text()));
    }
    if constexpr (std::is_void_v<R>) {
      fn(std::move(*std::get<I>(decoded))...);
      return json(nullptr);
    } else {
      return detail::toCallResult(fn(std::move(*std::get<I>(decoded))...));
    }
  }

  std::map<std::string, Call, std::less<>> calls_;
  std::function<std::string(std::string_view)> errorFilter_;
};

}  // namespace herald::bridge
