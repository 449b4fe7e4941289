/*
 * Builds and inspects immutable error nodes held by shared pointers, where a null node means ok.
 * Wrapping makes a new node that points at the cause's node, so copies and wrappers share one
 * chain, and Is walks it comparing node addresses. The sentinel functions rely on this by
 * returning the same static Error on every call.
 */
#include "base/error.h"

#include <cstdio>
#include <cstdlib>

namespace vq {

Error Error::New(std::string message) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  return Error(std::move(rep));
}

Error Error::Wrap(const Error& cause, std::string_view context) {
  if (cause.ok()) return cause;
  std::string message;
  message.reserve(context.size() + 2 + cause.message().size());
  message.append(context).append(": ").append(cause.message());
  return Wrapping(cause, std::move(message));
}

Error Error::Wrapping(const Error& cause, std::string message) {
  auto rep = std::make_shared<Rep>();
  rep->message = std::move(message);
  rep->cause = cause.rep_;
  return Error(std::move(rep));
}

Error Error::Matching(const Error& sentinel) const {
  if (ok()) return *this;
  // Copies the node instead of wrapping it, so message, cause and payload stay the same and the
  // original is untouched. The copy is a new identity.
  auto rep = std::make_shared<Rep>(*rep_);
  rep->matches.push_back(sentinel);
  return Error(std::move(rep));
}

const std::string& Error::message() const {
  // The function returns a reference, so an ok error needs a string that outlives the call.
  static const std::string empty;
  return rep_ ? rep_->message : empty;
}

Error Error::cause() const { return rep_ ? Error(rep_->cause) : Error(); }

bool Error::Is(const Error& target) const {
  // An ok target has no node to look for, so only an ok error matches it.
  if (target.ok()) return ok();
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r == target.rep_.get()) return true;
    for (const Error& m : r->matches) {
      // Recurses because a declared match can itself be a chain holding the target.
      if (m.Is(target)) return true;
    }
  }
  return false;
}

const Error& ErrNotExist() {
  static const Error err = Error::New("file does not exist");
  return err;
}

const Error& ErrExist() {
  static const Error err = Error::New("file already exists");
  return err;
}

const Error& ErrPermission() {
  static const Error err = Error::New("permission denied");
  return err;
}

void MustSucceed(const Error& err, std::string_view what) {
  if (err.ok()) return;
  // A string_view need not end in a zero byte, so its length is passed as the precision.
  std::fprintf(stderr, "fatal: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               err.message().c_str());
  std::abort();
}

}  // namespace vq
