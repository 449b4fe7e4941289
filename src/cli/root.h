// The command tree of vq: every command with its use line, help texts, argument rule, flags and
// handler. Built once at start. Not thread-safe (it binds process-wide variables).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "cmdline/command.h"

namespace vq::cli {

// Flag values of add-session, mv and use, bound to their flags when the tree is built (and reset
// to the defaults then).
extern int64_t addSessionNumber;
extern std::string addSessionTitle;
extern bool mvDryRun;
extern bool mvForce;
extern std::string useRename;
extern bool useForce;

// The whole tree under the root command "vq".
std::unique_ptr<cmdline::Command> NewRootCommand();

}  // namespace vq::cli
