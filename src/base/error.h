// Error: the value every fallible operation returns.
//
// An Error is either ok (the default) or a message with an optional cause. Wrapping adds short
// lower-case context in front of the cause ("failed to get diff: " + cause). Callers tell kinds
// apart by identity, never by text:
//   - Is(sentinel) walks the cause chain comparing identities (a sentinel is an Error made once
//     and kept, like ErrNotExist); a node may also declare extra sentinels it matches.
//   - As<T>() finds the first typed payload of type T along the chain.
// Errors are immutable and cheap to copy; they are safe to share between threads.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

namespace vq {

class [[nodiscard]] Error {
 public:
  Error() = default;  // ok

  // A new error with the given message and no cause.
  static Error New(std::string message);

  // "context: " + cause's message, wrapping cause. An ok cause stays ok.
  static Error Wrap(const Error& cause, std::string_view context);

  // An error with a free-form message that wraps cause (Go's fmt.Errorf with %w anywhere).
  static Error Wrapping(const Error& cause, std::string message);

  // An error carrying a typed payload, found again with As<T>(). `matches` lists sentinels
  // that Is() should also report for this node.
  template <class T>
  static Error WithPayload(T payload, std::string message, std::vector<Error> matches = {}) {
    auto rep = std::make_shared<Rep>();
    rep->message = std::move(message);
    rep->payload = std::make_shared<const T>(std::move(payload));
    rep->payload_type = &typeid(T);
    rep->matches = std::move(matches);
    return Error(std::move(rep));
  }

  // This error with one more sentinel that Is() reports (for errors of the operating system
  // that must match ErrNotExist and the like).
  Error Matching(const Error& sentinel) const;

  bool ok() const { return rep_ == nullptr; }
  const std::string& message() const;
  Error cause() const;

  bool Is(const Error& target) const;

  template <class T>
  const T* As() const {
    for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
      if (r->payload_type != nullptr && *r->payload_type == typeid(T)) {
        return static_cast<const T*>(r->payload.get());
      }
    }
    return nullptr;
  }

 private:
  struct Rep {
    std::string message;
    std::shared_ptr<const Rep> cause;
    std::shared_ptr<const void> payload;
    const std::type_info* payload_type = nullptr;
    std::vector<Error> matches;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}

  std::shared_ptr<const Rep> rep_;
};

// Error::New with a fmt format string.
template <class... Args>
Error Errorf(fmt::format_string<Args...> format, Args&&... args) {
  return Error::New(fmt::format(format, std::forward<Args>(args)...));
}

// Sentinels for conditions of the file system, matched through the chain whatever the platform.
const Error& ErrNotExist();
const Error& ErrExist();
const Error& ErrPermission();

// For the few places that must not fail: aborts with the message when err is not ok.
void MustSucceed(const Error& err, std::string_view what);

}  // namespace vq

// %v of an error: its message ("<nil>" when ok, as Go prints a nil error).
template <>
struct fmt::formatter<vq::Error> : fmt::formatter<std::string_view> {
  auto format(const vq::Error& err, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(err.ok() ? "<nil>" : err.message(), ctx);
  }
};
