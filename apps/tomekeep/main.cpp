// Tomekeep: the tray program. It takes no arguments (whatever it is started with is ignored) and
// runs the tray app until the user quits it.
#include <iostream>

#include "cli/app.h"
#include "platform/console.h"

int main() {
  vq::platform::UseUtf8Console();
  vq::Error err = vq::cli::RunApp(vq::cli::SyncAtStart::kYes);
  if (err.ok()) return 0;
  std::cerr << "Error: " << err.message() << "\n";
  return 1;
}
