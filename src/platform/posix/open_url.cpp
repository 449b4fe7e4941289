#include "platform/open_url.h"

#include "platform/env.h"
#include "platform/process.h"

namespace vq::platform {

Error OpenURL(const std::string& target) {
  std::vector<std::vector<std::string>> commands;
  if (auto browser = GetEnv("BROWSER"); browser && !browser->empty()) {
    commands = BrowserCommands(*browser, target);
  }
  if (commands.empty()) commands.push_back({"xdg-open", target});

  // The first command that starts wins; a browser may run for as long as the user keeps it, so
  // none is waited for.
  Error last;
  for (const std::vector<std::string>& argv : commands) {
    ProcessSpec spec;
    spec.argv = argv;
    last = StartDetached(spec);
    if (last.ok()) return Error();
  }
  return Error::Wrap(last, "open " + target);
}

}  // namespace vq::platform
