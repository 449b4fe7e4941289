#include "platform/args.h"

// windows.h must come first: shellapi.h relies on its macros.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/wide.h"

namespace vq::platform {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::vector<std::string> out;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return out;
  for (int i = 1; i < count; ++i) {
    out.push_back(Narrow(wide[i]));
  }
  ::LocalFree(wide);
  return out;
}

}  // namespace vq::platform
