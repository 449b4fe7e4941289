/*
 * Announces the watch, then runs an engine to its end; the banner comes first because options is
 * moved into the engine.
 */
#include "sync/watch.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

namespace vq::sync {

Error Watch(const std::string& rootDir, const std::string& projectName, Client client, bool dev,
            EngineOptions options) {
  fmt::print(*options.out, "Watching for changes... (Ctrl+C to stop)\n");
  options.out->flush();
  SyncEngine engine(rootDir, projectName, std::move(client), dev, std::move(options));
  return engine.RunBlocking();
}

}  // namespace vq::sync
