// The value-or-error template behind Result<T>: std::expected where the
// standard library offers it (g++ 12 and the mingw-w64 build), otherwise a
// small stand-in with the part of its interface this code base uses (extend
// it, with std::expected's meaning, when code starts using more).
//
// The stand-in exists for the fuzzing build: libFuzzer comes with clang-14,
// which cannot compile libstdc++ 12's <expected> (it needs conditionally
// trivial destructors, a C++20 feature clang implements from version 16).
#pragma once

#include <version>

#if defined(__cpp_lib_expected)

#include <expected>

namespace herald::detail {

template <class T, class E>
using Expected = std::expected<T, E>;
using UnexpectT = std::unexpect_t;
inline constexpr UnexpectT kUnexpect = std::unexpect;

}  // namespace herald::detail

#else

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace herald::detail {

struct UnexpectT {
  explicit UnexpectT() = default;
};
inline constexpr UnexpectT kUnexpect{};

// What a value constructor accepts: anything T is made from, except the
// Expected itself and the error tag.
template <class U, class T, class Self>
concept ValueFor =
    !std::is_same_v<std::remove_cvref_t<U>, Self> &&
    !std::is_same_v<std::remove_cvref_t<U>, UnexpectT> && std::is_constructible_v<T, U>;

template <class T, class E>
class Expected {
 public:
  using value_type = T;
  using error_type = E;

  Expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  template <ValueFor<T, Expected> U = T>
  explicit(!std::is_convertible_v<U, T>) Expected(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class... Args>
  explicit Expected(UnexpectT, Args&&... args)
      : v_(std::in_place_index<1>, std::forward<Args>(args)...) {}

  bool has_value() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& operator*() & { return *std::get_if<0>(&v_); }
  const T& operator*() const& { return *std::get_if<0>(&v_); }
  T&& operator*() && { return std::move(*std::get_if<0>(&v_)); }
  T* operator->() { return std::get_if<0>(&v_); }
  const T* operator->() const { return std::get_if<0>(&v_); }

  E& error() & { return *std::get_if<1>(&v_); }
  const E& error() const& { return *std::get_if<1>(&v_); }
  E&& error() && { return std::move(*std::get_if<1>(&v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class Expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Expected() = default;
  template <class... Args>
  explicit Expected(UnexpectT, Args&&... args)
      : error_(std::in_place, std::forward<Args>(args)...) {}

  bool has_value() const noexcept { return !error_.has_value(); }
  explicit operator bool() const noexcept { return has_value(); }

  E& error() & { return *error_; }
  const E& error() const& { return *error_; }
  E&& error() && { return std::move(*error_); }

 private:
  std::optional<E> error_;
};

}  // namespace herald::detail

#endif
