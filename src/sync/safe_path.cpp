/*
 * Turns a path sent by the server into a local path under the project root, or refuses it with an
 * error. safeJoinWith does the work: it rejects empty, dot and rooted forms in the same way on
 * every host, then asks a PathRules table whether each name can be stored, whether the path stays
 * local and how to join it. safeJoin and safeJoinDir supply the host's table. A name that cannot
 * be stored gives an error wrapping ErrUnrepresentable, which callers can tell from the plain
 * refusals.
 */
#include "sync/safe_path.h"

#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "fsutil/portable_name.h"
#include "platform/path.h"
#include "platform/winpath.h"

namespace vq::sync {

namespace {

// Longest file name (one path segment) that Linux and the BSDs store, in bytes.
constexpr std::size_t kMaxPosixNameBytes = 255;
// Longest name Windows stores, in UTF-16 units.
constexpr std::size_t kMaxNameUnits = 255;

const PathRules kWindowsRules = {
    '\\',
    windowsUnrepresentableSegment,
    [](std::string_view path) { return winpath::IsLocal(path); },
    [](std::string_view root, std::string_view rel) {
      return winpath::Join({root, rel});
    },
};

const PathRules kPosixHostRules = {
    '/',
    posixUnrepresentableSegment,
    [](std::string_view path) { return filepath::IsLocal(path); },
    [](std::string_view root, std::string_view rel) { return filepath::Join(root, rel); },
};

Error Refuse(std::string message) { return Error::New(std::move(message)); }

}  // namespace

const Error& ErrUnrepresentable() {
  static const Error err = Error::New("path cannot be stored on this filesystem");
  return err;
}

const PathRules& HostPathRules() { return filepath::kSeparator == '\\' ? kWindowsRules : kPosixHostRules; }

const PathRules& WindowsPathRules() { return kWindowsRules; }

// Returns an empty string for a storable name, otherwise a phrase that safeJoinWith appends after
// the quoted segment.
std::string windowsUnrepresentableSegment(std::string_view segment) {
  if (std::string reason = fsutil::UnrepresentableOnWindows(segment); !reason.empty()) return reason;
  if (auto stem = fsutil::ReservedDeviceName(segment)) return "is the reserved device name " + Quote(*stem);
  // NTFS counts a name in UTF-16 units; characters beyond the BMP take two.
  std::size_t units = 0;
  // 130 characters beyond the BMP count as 260 units and are refused, while 255 plain letters
  // still fit.
  for (std::string_view rest = segment; !rest.empty();) {
    DecodedRune d = DecodeRune(rest);
    units += d.rune > 0xFFFF ? 2 : 1;
    rest.remove_prefix(d.width);
  }
  if (units > kMaxNameUnits) return "is longer than 255 characters";
  return "";
}

// Counts bytes, not characters: 128 two-byte letters make 256 bytes and are refused.
std::string posixUnrepresentableSegment(std::string_view segment) {
  if (segment.size() > kMaxPosixNameBytes) return "is longer than 255 bytes";
  return "";
}

std::string unrepresentableSegment(std::string_view segment) {
  return HostPathRules().unrepresentable_segment(segment);
}

Result<std::string> safeJoinWith(const PathRules& rules, std::string_view root_dir,
                                 std::string_view server_path) {
  if (server_path.empty()) return Refuse("refusing empty path from server");
  if (server_path.find('\0') != std::string_view::npos) {
    return Refuse("refusing path containing NUL: " + Quote(server_path));
  }

  // Split at "/", and each segment again at "\", which is a separator on Windows.
  std::vector<std::string_view> segments;
  // Empty pieces are kept, so "a//b", "/a" and "a/" each yield an empty segment, refused below.
  for (std::string_view rest = server_path;;) {
    std::size_t slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (std::string_view segment : segments) {
    if (segment.empty()) return Refuse("refusing path with an empty segment: " + Quote(server_path));
    // Runs under both rule sets, so "notes\..\x.md" is refused even where a backslash is an
    // ordinary name character.
    for (std::string_view rest = segment;;) {
      std::size_t bs = rest.find('\\');
      std::string_view part = rest.substr(0, bs);
      if (part == "." || part == "..") {
        return Refuse("refusing path with a " + Quote(part) + " segment: " + Quote(server_path));
      }
      if (bs == std::string_view::npos) break;
      rest.remove_prefix(bs + 1);
    }
  }
  // A leading "/" has already failed as an empty segment; a leading backslash leaves only an empty
  // part, which the loop above lets through.
  if (server_path.front() == '\\') return Refuse("refusing rooted path: " + Quote(server_path));

  for (std::string_view segment : segments) {
    if (std::string reason = rules.unrepresentable_segment(segment); !reason.empty()) {
      return Error::Wrapping(ErrUnrepresentable(),
                             ErrUnrepresentable().message() + ": " + Quote(segment) + " " + reason);
    }
  }

  std::string local(server_path);
  for (char& c : local) {
    if (c == '/') c = rules.separator;
  }
  // Tested after the separators are converted, so the rule sees the exact text that is joined.
  if (!rules.is_local(local)) return Refuse("refusing path outside project root: " + Quote(server_path));
  return rules.join(root_dir, local);
}

Result<std::string> safeJoin(std::string_view root_dir, std::string_view server_path) {
  return safeJoinWith(HostPathRules(), root_dir, server_path);
}

Result<std::string> safeJoinDir(std::string_view root_dir, std::string_view server_path) {
  // Drops one slash only: "maps/" becomes "maps", while "maps//" and "/" are still refused.
  if (server_path.ends_with('/')) server_path.remove_suffix(1);
  return safeJoin(root_dir, server_path);
}

}  // namespace vq::sync
