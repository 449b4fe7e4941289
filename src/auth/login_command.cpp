/*
 * Runs the login command as one chain: choose the environment, sign in, save, report. A failure at
 * either middle step ends it with a wrapped error, before the success line is printed.
 */
#include "auth/login_command.h"

#include <fmt/format.h>

#include <iostream>

#include "platform/env.h"

namespace vq::auth {

std::string LoginEnv(const LoginFlags& flags) {
  if (!flags.env.empty()) return flags.env;
  // A variable set to an empty text counts as unset and falls through to the stored choice.
  if (auto env = platform::GetEnv(std::string(kDefaultLoginEnvVar)); env && !env->empty()) return *env;
  // A missing or unreadable file just means there is no earlier choice.
  auto existing = flags.where == config::Location::kLocal ? config::LoadLocal() : config::Load();
  return existing.ok() ? existing->Env : "";
}

Error RunLoginCommand(const LoginFlags& flags, const LoginIO& io) {
  // Read before saving, because SaveLogin replaces the file this may come from. The same value
  // picks the address and is stored.
  const std::string env = LoginEnv(flags);
  auto result = Login(config::APIURLForEnv(env), io);
  if (!result.ok()) return Error::Wrap(result.error(), "login failed");
  if (Error err = SaveLogin(*result, env, flags.where); !err.ok()) {
    return Error::Wrap(err, "failed to save credentials");
  }
  std::ostream& out = io.out != nullptr ? *io.out : std::cout;
  out << fmt::format("Logged in as {}\n", result->Email);
  return Error();
}

}  // namespace vq::auth
