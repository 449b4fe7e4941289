// The command line of tomekeep-server:
//   tomekeep-server serve [flags]                      (see server/serve_command.h)
//   tomekeep-server account add EMAIL [--name NAME] [--password-file FILE]
//                                                      prints the new account's API key alone
//   tomekeep-server account key EMAIL                  prints a new API key of the account
//   tomekeep-server account passwd EMAIL [--password-file FILE]
//   tomekeep-server share|unshare OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...]
//   tomekeep-server project handoff|supersede OWNER_EMAIL PROJECT
//   tomekeep-server releases sign DIR --key FILE     signs DIR/latest.json (server/release_signing.h)
//                                                      and prints the public key alone
// Every command but releases sign takes --data DIR, the data folder (default: tomekeep-server in
// the per-user data folder, ~/.local/share/tomekeep-server). share grants folders of a project to another account
// (no folder: the whole project), unshare takes them back (no folder: all of them); handoff and
// supersede stop a project from syncing. A password file holds the password with at most one
// trailing line break; "-" stands for standard input, which passwd reads when given no file. An
// account without a password cannot sign in through the sign-in page. Help, usage errors and flags follow the
// same rules as vq's commands. Single-threaded use; serve returns once `stop` becomes true.
#pragma once

#include <atomic>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

namespace vq::server {

// Runs one command (args exclude the program name); returns the process exit status: 0, 1 when
// the command failed (reported on `err`), 2 when no command was given. Passwords may be read
// from `in`.
int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const std::atomic<bool>& stop, std::istream& in = std::cin);

}  // namespace vq::server
