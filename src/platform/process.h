// Running other programs: start one with its arguments, environment and working folder, feed its
// standard input, collect its standard output and error and its exit status, or kill it; or
// start one that goes on by itself without being waited for.
//
// A Process object is used from one thread at a time; different Process objects are
// independent. On POSIX, starting the first process makes the whole program ignore SIGPIPE, so
// that writing to a child that has exited reports an error instead of ending this program.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace vq::platform {

// What a standard stream of the child is connected to.
enum class Stdio { kPipe, kInherit, kNull };

struct ProcessSpec {
  // argv[0] is the program: a path, or a bare name looked up in PATH.
  std::vector<std::string> argv;
  // "NAME=value" entries; nothing inherits this program's environment.
  std::optional<std::vector<std::string>> env;
  // Working folder of the child; "" keeps this program's.
  std::string dir;
  Stdio stdin_mode = Stdio::kPipe;
  Stdio stdout_mode = Stdio::kPipe;
  Stdio stderr_mode = Stdio::kPipe;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when the process was ended by a signal
  std::string out;     // standard output, when piped
  std::string err;     // standard error, when piped
};

class Process {
 public:
  // Starts the program. An error when it cannot be found or started.
  static Result<std::unique_ptr<Process>> Start(const ProcessSpec& spec);

  // Kills and reaps the child if it is still running.
  virtual ~Process() = default;

  virtual int pid() const = 0;

  // Reads one line (without its line feed) from the child's standard output; an error at the
  // end of the output. What is read here is not returned again by Communicate.
  virtual Result<std::string> ReadLine() = 0;

  // Writes `input` to standard input (when piped) and closes it, reads standard output and error
  // to their end and waits for the exit. With a timeout, a child still running when it passes is
  // killed and an error returned.
  virtual Result<ProcessResult> Communicate(
      std::string_view input = {}, std::optional<std::chrono::milliseconds> timeout = std::nullopt) = 0;

  // Ends the child at once (SIGKILL, TerminateProcess). Communicate still reaps it.
  virtual Error Kill() = 0;
};

// Start + Communicate.
Result<ProcessResult> RunProcess(const ProcessSpec& spec, std::string_view input = {},
                                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

// Starts the program detached from this one (its own session or process group, standard streams
// on the null device) and returns without waiting for it.
Error StartDetached(const ProcessSpec& spec);

// This program's environment as "NAME=value" entries.
std::vector<std::string> Environ();

}  // namespace vq::platform
