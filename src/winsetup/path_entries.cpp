/*
 * Edits the text of a Windows PATH without touching the system. Each comparison goes through
 * normalizeEntry, but the normalized form is never written back: Ensure and Remove work on the
 * original pieces. Both return the text and whether it changed.
 */
#include "winsetup/path_entries.h"

#include <algorithm>

#include "base/text.h"
#include "base/unicode.h"

namespace vq::winsetup {

std::string normalizeEntry(std::string_view entry) {
  std::string_view s = TrimSpace(entry);
  // A lone quote is both first and last character, so the length check keeps it from being taken
  // for a pair. Spaces inside the quotes are trimmed as well.
  if (s.size() > 1 && s.front() == '"' && s.back() == '"') s = TrimSpace(s.substr(1, s.size() - 2));
  // "C:\" must keep its backslash: "C:" alone means the drive's current folder.
  if (s.size() >= 4) {
    while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.remove_suffix(1);
  }
  std::string out(s);
  std::replace(out.begin(), out.end(), '/', '\\');
  return ToLower(out);
}

bool sameDir(std::string_view a, std::string_view b) { return normalizeEntry(a) == normalizeEntry(b); }

bool HasPathEntry(std::string_view raw, std::string_view dir) {
  const std::string want = normalizeEntry(dir);
  auto pieces = Split(raw, ';');
  return std::any_of(pieces.begin(), pieces.end(),
                     [&](std::string_view piece) { return normalizeEntry(piece) == want; });
}

std::pair<std::string, bool> EnsurePathEntry(std::string_view raw, std::string_view dir) {
  if (HasPathEntry(raw, dir)) return {std::string(raw), false};
  // A blank PATH is replaced, not extended, so no empty piece ends up before the folder.
  if (TrimSpace(raw).empty()) return {std::string(dir), true};
  std::string out(raw);
  if (!out.ends_with(';')) out.push_back(';');
  out.append(dir);
  return {out, true};
}

std::pair<std::string, bool> RemovePathEntry(std::string_view raw, std::string_view dir) {
  const std::string want = normalizeEntry(dir);
  std::string out;
  bool dropped = false, first = true;
  for (std::string_view piece : Split(raw, ';')) {
    if (normalizeEntry(piece) == want) {
      dropped = true;
      continue;
    }
    // A flag rather than out.empty(), because a first piece may itself be empty and still needs
    // its separator: ";C:\B" has to keep its leading ";".
    if (!first) out.push_back(';');
    out.append(piece);
    first = false;
  }
  if (!dropped) return {std::string(raw), false};
  return {out, true};
}

}  // namespace vq::winsetup
