/*
 * Swaps a program file in two phases. The copy is written and made executable beside the target
 * first, so a failure there costs only the temporary file; two renames then put it in place.
 */
#include "winsetup/swap_file.h"

#include "platform/path.h"

namespace vq::winsetup {

Error swapInFile(platform::FileSystem& fs, const std::string& src, const std::string& dst,
                 const SwapWording& wording) {
  const std::string old = dst + ".old";
  const std::string incoming = dst + ".new";
  (void)fs.Remove(incoming);  // a leftover of an interrupted swap
  Result<std::string> data = fs.ReadFile(src);
  if (!data.ok()) return Error::Wrap(data.error(), wording.copy);
  if (Error err = fs.WriteFile(incoming, *data, 0755); !err.ok()) {
    (void)fs.Remove(incoming);
    return Error::Wrap(err, wording.copy);
  }
  if (Error err = fs.Chmod(incoming, 0755); !err.ok()) {
    (void)fs.Remove(incoming);
    return Error::Wrap(err, wording.chmod);
  }

  (void)fs.Remove(old);
  // Asked before the renames, which change what exists at dst; the rollback below needs the
  // earlier answer to know whether an old file can go back.
  const bool had_old = platform::Exists(fs, dst);
  if (had_old) {
    if (Error err = fs.Rename(dst, old); !err.ok()) {
      (void)fs.Remove(incoming);
      return Error::Wrap(err, wording.move_aside);
    }
  }
  if (Error err = fs.Rename(incoming, dst); !err.ok()) {
    if (had_old) (void)fs.Rename(old, dst);
    (void)fs.Remove(incoming);
    return Error::Wrap(err, wording.copy);
  }
  (void)fs.Remove(old);  // fails while the old program still runs; the next swap retries
  return {};
}

}  // namespace vq::winsetup
