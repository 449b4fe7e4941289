/*
 * Runs a program to its exit in one blocking call.
 */
#include "platform/process.h"

namespace vq::platform {

Result<ProcessResult> RunProcess(const ProcessSpec& spec, std::string_view input,
                                 std::optional<std::chrono::milliseconds> timeout) {
  // A failed start returns its error from here.
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<Process> process, Process::Start(spec));
  return process->Communicate(input, timeout);
}

}  // namespace vq::platform
