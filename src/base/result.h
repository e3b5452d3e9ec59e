// Result<T> and Status: a value or an Error, never an exception.
#pragma once

#include <utility>

#include "base/error.h"
#include "base/expected.h"

namespace herald {

template <class T>
class [[nodiscard]] Result : public detail::Expected<T, Error> {
  using Base = detail::Expected<T, Error>;

 public:
  using Base::Base;
  Result(const Error& err) : Base(detail::kUnexpect, err) {}        // NOLINT
  Result(Error&& err) : Base(detail::kUnexpect, std::move(err)) {}  // NOLINT
  Result(const Sentinel& s) : Base(detail::kUnexpect, Error(s)) {}  // NOLINT
};

template <>
class [[nodiscard]] Result<void> : public detail::Expected<void, Error> {
  using Base = detail::Expected<void, Error>;

 public:
  using Base::Base;
  Result() = default;
  Result(const Error& err) : Base(detail::kUnexpect, err) {}        // NOLINT
  Result(Error&& err) : Base(detail::kUnexpect, std::move(err)) {}  // NOLINT
  Result(const Sentinel& s) : Base(detail::kUnexpect, Error(s)) {}  // NOLINT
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
