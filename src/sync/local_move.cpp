/*
 * Guards both paths, looks at the target, creates its folders and then renames without replacing.
 * The look comes before the folders are made, so a target found occupied leaves no new folders
 * behind.
 */
#include "sync/local_move.h"

#include <fmt/format.h>

#include "platform/path.h"
#include "sync/safe_path.h"

namespace vq::sync {

Error moveLocalFile(const std::string& rootDir, const LocalMove& move, platform::FileSystem& fs) {
  Result<std::string> from = safeJoin(rootDir, move.From);
  if (!from.ok()) return Error::Wrap(from.error(), "move " + move.From);
  Result<std::string> to = safeJoin(rootDir, move.To);
  if (!to.ok()) return Error::Wrap(to.error(), "move to " + move.To);

  auto somethingThere = [&] {
    return Errorf(
        "cannot follow the rename of {} to {}: something is already at {} that this project doesn't sync — "
        "move or remove it and sync again (nothing was changed on the server)",
        move.From, move.To, move.To);
  };
  // Lstat doesn't follow links, so even a symbolic link pointing nowhere counts as something
  // there.
  Result<platform::FileInfo> there = fs.Lstat(*to);
  if (there.ok()) return somethingThere();
  // Only "does not exist" lets the move go on; after another error the target's state is unknown.
  if (!there.error().Is(ErrNotExist())) return Error::Wrap(there.error(), "move to " + move.To);

  if (Error err = fs.MkdirAll(filepath::Dir(*to), 0755); !err.ok()) {
    return Error::Wrap(err, "failed to create directory for " + move.To);
  }
  // The look above gives the usual answer; this rename keeps a file made since then.
  if (Error err = fs.RenameNoReplace(*from, *to); !err.ok()) {
    // Losing the race gives the same message as the early look.
    if (err.Is(ErrExist())) return somethingThere();
    return Error::Wrapping(err,
                           fmt::format("failed to move {} to {}: {}", move.From, move.To, err.message()));
  }
  return Error();
}

}  // namespace vq::sync
