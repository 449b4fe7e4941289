// Browser sign-in: Login runs a short-lived callback server on the loopback interface, sends the
// user's browser to the web app's command-line sign-in page and waits for the browser to come
// back with an API key; SaveLogin stores the key as new credentials.
//
// Thread-safety: Login blocks its caller until the callback (or a server error) arrives; several
// logins may run at once, each with its own server. SaveLogin writes one file.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "base/result.h"
#include "config/config.h"

namespace vq::auth {

// What the browser brings back from the web app.
struct CallbackResult {
  std::string APIKey;
  std::string Email;  // may be empty

  bool operator==(const CallbackResult&) const = default;
};

// How Login reaches the user: where its messages go and how a URL is opened in the browser.
// Unset members mean standard output and the system's default browser.
struct LoginIO {
  std::ostream* out = nullptr;
  std::function<Error(const std::string& url)> open_url;
};

// Signs in against the environment whose API base address is `apiURL`. Waits, with no time
// limit, for the browser to reach the callback. The result never passes through any output.
Result<CallbackResult> Login(std::string_view apiURL, const LoginIO& io = {});

// Replaces the credentials file at `where` with the key and e-mail of `result`, the environment
// when it is exactly "dev" or "staging" (else production) and the default ruleset.
Error SaveLogin(const CallbackResult& result, std::string_view env, config::Location where);

}  // namespace vq::auth
