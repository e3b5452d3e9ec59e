// Result<T> and Status: a value or an Error, never an exception.
#pragma once

#include <expected>
#include <utility>

#include "base/error.h"

namespace herald {

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
 public:
  using std::expected<T, Error>::expected;
  Result(const Error& err) : std::expected<T, Error>(std::unexpect, err) {}        // NOLINT
  Result(Error&& err) : std::expected<T, Error>(std::unexpect, std::move(err)) {}  // NOLINT
  Result(const Sentinel& s) : std::expected<T, Error>(std::unexpect, Error(s)) {}  // NOLINT
};

template <>
class [[nodiscard]] Result<void> : public std::expected<void, Error> {
 public:
  using std::expected<void, Error>::expected;
  Result() = default;
  Result(const Error& err) : std::expected<void, Error>(std::unexpect, err) {}        // NOLINT
  Result(Error&& err) : std::expected<void, Error>(std::unexpect, std::move(err)) {}  // NOLINT
  Result(const Sentinel& s) : std::expected<void, Error>(std::unexpect, Error(s)) {}  // NOLINT
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace herald

#define HERALD_CONCAT_INNER(a, b) a##b
#define HERALD_CONCAT(a, b) HERALD_CONCAT_INNER(a, b)

// Returns the error of `expr` (a Result or Status) from the enclosing function.
#define HERALD_TRY(expr)                                        \
  do {                                                          \
    auto&& herald_try_result_ = (expr);                         \
    if (!herald_try_result_) return herald_try_result_.error(); \
  } while (false)

// Declares or assigns `lhs` from the value of `expr`, or returns its error.
#define HERALD_ASSIGN_OR_RETURN(lhs, expr) \
  HERALD_ASSIGN_OR_RETURN_IMPL(HERALD_CONCAT(herald_result_, __LINE__), lhs, expr)
#define HERALD_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                                 \
  if (!tmp) return std::move(tmp).error();           \
  lhs = std::move(*tmp)
