/*
 * Scans names as UTF-8, rune by rune where characters beyond ASCII matter and byte by byte where
 * only ASCII can match. UnrepresentableOnWindows asks the separate tests in a fixed order and
 * words the first hit. SafeFileName trims, splits off the extension, cleans both parts with
 * SafeName and joins them again.
 */
#include "fsutil/portable_name.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "base/text.h"
#include "base/unicode.h"
#include "platform/winpath.h"

namespace vq::fsutil {

namespace {

bool IsControl(char32_t r) { return r < 0x20 || r == 0x7F; }

// Calls f(rune, bytes) for each rune of `s`; an undecodable byte comes as kRuneError with its
// own single byte, so callers can keep it as it was.
template <class F>
void ForEachRune(std::string_view s, F f) {
  while (!s.empty()) {
    DecodedRune d = DecodeRune(s);
    f(d.rune, s.substr(0, d.width));
    s.remove_prefix(d.width);
  }
}

// Removes the trailing runes for which `pred` holds.
template <class Pred>
std::string_view TrimRightRunes(std::string_view s, Pred pred) {
  // Runes are decoded from the front, so the end of the last rune to keep is remembered instead of
  // stepping backwards. For "x" and a no-break space, `pos` goes 1, 3 while `keep` stays at 1.
  std::size_t keep = 0;
  std::size_t pos = 0;
  ForEachRune(s, [&](char32_t r, std::string_view bytes) {
    pos += bytes.size();
    if (!pred(r)) keep = pos;
  });
  return s.substr(0, keep);
}

std::string_view TrimLeftDots(std::string_view s) {
  while (!s.empty() && s.front() == '.') s.remove_prefix(1);
  return s;
}

}  // namespace

std::string ReservedCharsIn(std::string_view name) {
  std::string found;
  // Looping over the set rather than the name gives both the fixed order and the removal of
  // duplicates.
  for (char c : kReservedChars) {
    if (name.find(c) != std::string_view::npos) found.push_back(c);
  }
  return found;
}

std::string ControlCharsIn(std::string_view name) {
  std::vector<char32_t> seen;
  std::string out;
  ForEachRune(name, [&](char32_t r, std::string_view bytes) {
    if (r == kRuneError && bytes.size() == 1) return;  // not UTF-8
    if (!IsControl(r) || std::find(seen.begin(), seen.end(), r) != seen.end()) return;
    seen.push_back(r);
    if (!out.empty()) out += ", ";
    out += fmt::format("U+{:04X}", static_cast<uint32_t>(r));
  });
  return out;
}

std::optional<std::string> ReservedDeviceName(std::string_view name) {
  if (auto stem = winpath::ReservedDeviceStem(name)) return std::string(*stem);
  return std::nullopt;
}

TrimmedName TrimmedForWindows(std::string_view name) {
  std::string_view trimmed = name;
  while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.remove_suffix(1);
  return TrimmedName{std::string(trimmed), trimmed != name && !trimmed.empty()};
}

std::string UnrepresentableOnWindows(std::string_view name) {
  if (std::string chars = ReservedCharsIn(name); !chars.empty()) {
    std::string quoted;
    for (char c : chars) {
      if (!quoted.empty()) quoted += ", ";
      quoted += Quote(std::string_view(&c, 1));
    }
    return "contains " + quoted;
  }
  if (std::string controls = ControlCharsIn(name); !controls.empty()) {
    return "contains control character(s) " + controls;
  }
  if (TrimmedForWindows(name).changed) return "ends in a dot or space";
  // "nul.md" has the stem "nul", which differs from the whole name, so it passes.
  if (auto stem = ReservedDeviceName(name); stem && *stem == name) {
    return "is the reserved device name " + Quote(name);
  }
  return "";
}

std::string SafeName(std::string_view name) {
  static constexpr std::string_view kReplaced = "<>:\"|?*\\/#";
  // Replace, then collapse white space runs into single spaces while trimming both ends.
  std::string out;
  bool pending_space = false;
  ForEachRune(name, [&](char32_t r, std::string_view bytes) {
    // The r < 0x80 test must come before the cast: U+013A cut to a char would be 0x3A, a colon.
    bool replaced =
        IsControl(r) || (r < 0x80 && kReplaced.find(static_cast<char>(r)) != std::string_view::npos);
    if (replaced || IsSpace(r)) {
      // A space is only noted here and written when a kept rune follows, so runs become one space
      // and a trailing run is never written. With `out` still empty nothing is noted, which drops
      // leading white space.
      pending_space = !out.empty();
      return;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(bytes);
  });
  std::string_view s = TrimLeftDots(out);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.remove_suffix(1);
  return std::string(s);
}

std::string SafeFileName(std::string_view name) {
  // Trimming comes before the split so that the end of the name cannot hide the extension:
  // "..Secret: Plans?.md " becomes "Secret: Plans?.md", then "Secret Plans" and "md".
  std::string_view trimmed =
      TrimRightRunes(TrimLeftDots(name), [](char32_t r) { return r == '.' || IsSpace(r); });
  auto [stem, suffix] = splitPackageName(trimmed);
  std::string safe = SafeName(stem);
  if (safe.empty()) safe = "untitled";
  if (!suffix.empty()) {
    // The suffix's own dot is dropped before cleaning and added back only if something is left:
    // "map.?*" gives "map", not "map.".
    if (std::string ext = SafeName(std::string_view(suffix).substr(1)); !ext.empty()) return safe + "." + ext;
  }
  return safe;
}

std::pair<std::string, std::string> splitPackageName(std::string_view name) {
  static constexpr std::string_view kSidecar = ".metadata";
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), ""};
  // The marker is 9 characters, so a last dot beyond index 9 leaves at least one for the stem.
  // "x.metadata.md" has it at 10 and splits at 1; ".metadata.md" has it at 9 and splits there.
  if (dot > kSidecar.size() && EqualFold(name.substr(dot - kSidecar.size(), kSidecar.size()), kSidecar)) {
    dot -= kSidecar.size();
  }
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

}  // namespace vq::fsutil
