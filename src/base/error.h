// Error values. Read this first: every module returns errors through this type.
//
// An Error is an immutable value: a text, the sentinel identities it carries,
// the errors it wraps (its causes), an optional typed detail record and an
// optional system error code. Callers test identity with Is(err, Sentinel) and
// typed details with As<T>(err); they never compare texts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <typeindex>
#include <vector>

namespace herald {

// A named error constant compared by identity (its address), never by text.
// Declare sentinels as `inline const Sentinel ErrX{"module: text"};` in headers.
struct Sentinel {
  const char* text;
};

class Error {
 public:
  // The error of a sentinel: its text and its identity.
  Error(const Sentinel& s);  // NOLINT(google-explicit-constructor): sentinels convert freely.
  // A plain error with the given text and no identity.
  explicit Error(std::string text);

  // Error with `text` that wraps every error in `causes`, so each stays
  // testable by identity. This is the general form of "%w" wrapping.
  static Error Wrapping(std::string text, std::vector<Error> causes);
  // "<context>: <cause text>", wrapping cause (the common "%s: %w" form).
  static Error Wrap(std::string_view context, const Error& cause);
  // An error that carries a system error code (errno or a Win32 code).
  static Error System(std::string text, std::error_code code);

  // The same error, also carrying a typed detail record found by As<T>.
  template <class T>
  Error WithDetail(T detail) const {
    Error copy = *this;
    copy.node_ = std::make_shared<Node>(*node_);
    copy.node_->detail = std::make_shared<const T>(std::move(detail));
    copy.node_->detailType = typeid(T);
    return copy;
  }

  const std::string& Text() const { return node_->text; }
  // The first system error code found on this error or its causes.
  std::optional<std::error_code> SysCode() const;

  bool Is(const Sentinel& s) const;

  template <class T>
  const T* As() const {
    return static_cast<const T*>(findDetail(typeid(T)));
  }

 private:
  struct Node {
    std::string text;
    std::vector<const Sentinel*> sentinels;
    std::vector<Error> causes;
    std::shared_ptr<const void> detail;
    std::optional<std::type_index> detailType;
    std::optional<std::error_code> sysCode;
  };
  explicit Error(std::shared_ptr<Node> node) : node_(std::move(node)) {}
  const void* findDetail(std::type_index type) const;

  std::shared_ptr<Node> node_;
};

inline bool Is(const Error& err, const Sentinel& s) { return err.Is(s); }
template <class T>
const T* As(const Error& err) {
  return err.template As<T>();
}

// Standard sentinels shared by every module.
inline const Sentinel ErrCanceled{"context canceled"};
inline const Sentinel ErrDeadlineExceeded{"context deadline exceeded"};
inline const Sentinel ErrTimedOut{"timed out"};

}  // namespace herald
