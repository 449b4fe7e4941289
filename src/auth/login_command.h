// The handler of `vq login`: picks the environment, signs in through the browser and stores the
// new credentials. Called from the command line's one thread.
#pragma once

#include <string>
#include <string_view>

#include "auth/login.h"
#include "base/error.h"

namespace vq::auth {

// Names the environment used when --env is not given.
inline constexpr std::string_view kDefaultLoginEnvVar = "DEFAULT_VQ_LOGIN_ENV";

struct LoginFlags {
  config::Location where = config::Location::kGlobal;  // --local
  std::string env;                                     // --env
};

// The environment a login uses: --env when non-empty, else DEFAULT_VQ_LOGIN_ENV when non-empty,
// else the environment of the credentials already stored where the login will save.
std::string LoginEnv(const LoginFlags& flags);

// Runs the whole command; its messages go to io.out.
Error RunLoginCommand(const LoginFlags& flags, const LoginIO& io = {});

}  // namespace vq::auth
