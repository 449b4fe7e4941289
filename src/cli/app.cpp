#include "cli/app.h"

namespace vq::cli {

Error RunApp(SyncAtStart sync) {
  (void)sync;
  return Error::New("tray app: not implemented yet");
}

}  // namespace vq::cli
