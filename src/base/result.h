// Result<T>: a value or an Error, for operations that return something.
//
// Construct from a T for success or from a non-ok Error for failure. A function returning
// Result<T> can `return err;` for any Error. Use VQ_TRY and VQ_ASSIGN_OR_RETURN to propagate.
#pragma once

#include <cstdlib>
#include <optional>
#include <utility>

#include "base/error.h"

namespace vq {

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : error_(std::move(error)) {  // NOLINT: implicit by design
    if (error_.ok()) std::abort();  // a Result without a value must carry an error
  }

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }

  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // The value, or `fallback` on error.
  T value_or(T fallback) const& { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Error error_;
};

}  // namespace vq

#define VQ_CONCAT_INNER(a, b) a##b
#define VQ_CONCAT(a, b) VQ_CONCAT_INNER(a, b)

// Returns the Error of `expr` (an Error) from the enclosing function when it is not ok.
#define VQ_TRY(expr)                                   \
  do {                                                 \
    ::vq::Error vq_try_err_ = (expr);                  \
    if (!vq_try_err_.ok()) return vq_try_err_;         \
  } while (0)

// Evaluates `expr` (a Result); on error returns it, else moves the value into `lhs`.
//   VQ_ASSIGN_OR_RETURN(auto data, ReadFile(path));
#define VQ_ASSIGN_OR_RETURN(lhs, expr) \
  VQ_ASSIGN_OR_RETURN_IMPL(VQ_CONCAT(vq_result_, __LINE__), lhs, expr)
#define VQ_ASSIGN_OR_RETURN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                             \
  if (!tmp.ok()) return tmp.error();             \
  lhs = std::move(tmp).value()
