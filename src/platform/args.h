// The words the program was started with, as UTF-8 (Windows hands main() text in the ANSI code
// page, so the Win32 twin asks for the wide command line instead). Thread-safe.
#pragma once

#include <string>
#include <vector>

namespace vq::platform {

// The arguments after the program name.
std::vector<std::string> ProgramArguments(int argc, char** argv);

}  // namespace vq::platform
