#include "image/attach.h"

#include <fmt/format.h>

#include <string_view>
#include <vector>

#include "base/unicode.h"
#include "platform/path.h"
#include "fsutil/atomic_write.h"
#include "validate/document.h"
#include "validate/link_path.h"

namespace vq::image {

namespace {

using Lines = std::vector<std::string>;

// The file's text with one final line feed removed, split at line feeds; an empty file has no lines.
Lines splitLines(std::string_view text) {
  Lines lines;
  if (text.ends_with('\n')) text.remove_suffix(1);
  if (text.empty()) return lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.emplace_back(
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

std::string joinLines(const Lines& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

bool isMarkdownHeading(std::string_view line) {
  const std::string_view t = TrimSpace(line);
  std::size_t hashes = 0;
  while (hashes < t.size() && t[hashes] == '#') ++hashes;
  if (hashes == 0 || hashes > 6 || hashes >= t.size() || (t[hashes] != ' ' && t[hashes] != '\t'))
    return false;
  return !TrimSpace(t.substr(hashes)).empty();
}

bool isThematicBreak(std::string_view line) {
  const std::string_view t = TrimSpace(line);
  return t == "---" || t == "***" || t == "___";
}

// The first line at or after `from` that is a heading or a rule; the end when there is none.
std::size_t findNextBreakLine(const Lines& lines, std::size_t from) {
  for (std::size_t i = from; i < lines.size(); ++i) {
    if (isMarkdownHeading(lines[i]) || isThematicBreak(lines[i])) return i;
  }
  return lines.size();
}

// Where a new section goes: after the last non-empty line, or before a closing rule and the
// empty lines above it.
std::size_t trimTrailingHR(const Lines& lines) {
  std::size_t end = lines.size();
  while (end > 0 && TrimSpace(lines[end - 1]).empty()) --end;
  if (end > 0 && isThematicBreak(lines[end - 1])) {
    --end;
    while (end > 0 && TrimSpace(lines[end - 1]).empty()) --end;
  }
  return end;
}

}  // namespace

Result<bool> Attach(const AttachRequest& req, platform::FileSystem& fs) {
  if (req.Level < 0 || req.Level > 6) return Errorf("heading level {} is not between 1 and 6", req.Level);
  Result<std::string> read = fs.ReadFile(req.MarkdownPath);
  if (!read.ok()) return Error::Wrap(read.error(), "read markdown");
  const std::string& original = *read;
  const validate::Document doc = validate::Parse(original);

  std::string alt(TrimSpace(req.Alt));
  if (alt.empty()) alt = std::string(TrimSpace(doc.H1Text));
  if (alt.empty()) alt = req.Section;
  Result<std::string> rel = filepath::Rel(filepath::Dir(req.MarkdownPath), req.ImagePath);
  if (!rel.ok()) return Error::Wrap(rel.error(), "compute relative path");
  const std::string link = fmt::format("![{}]({})", alt, validate::EncodeLinkPath(filepath::ToSlash(*rel)));

  const Lines lines = splitLines(original);
  Lines out;
  const validate::Heading* section = nullptr;
  for (const validate::Heading& h : doc.Headings) {
    if (h.Style == validate::HeadingStyleMarkdown && EqualFold(TrimSpace(h.Text), TrimSpace(req.Section))) {
      section = &h;
      break;
    }
  }
  if (section != nullptr) {
    if (TrimSpace(section->Body) == link) return false;
    const std::size_t start = static_cast<std::size_t>(section->Line);  // the line after the heading
    const std::size_t next = findNextBreakLine(lines, std::min(start, lines.size()));
    out.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(start, lines.size())));
    out.insert(out.end(), {"", link, ""});
    out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(next), lines.end());
  } else {
    const std::size_t at = trimTrailingHR(lines);
    out.assign(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(at));
    if (!out.empty() && !out.back().empty()) out.emplace_back();
    out.push_back(std::string(req.Level == 0 ? 2 : req.Level, '#') + " " + req.Section);
    out.insert(out.end(), {"", link});
    std::size_t rest = at;
    while (rest < lines.size() && TrimSpace(lines[rest]).empty()) ++rest;
    if (at < lines.size()) {
      out.emplace_back();
      out.insert(out.end(), lines.begin() + static_cast<std::ptrdiff_t>(rest), lines.end());
    }
  }
  const std::string text = joinLines(out);
  if (text == original) return false;
  if (Error err = fsutil::writeFileAtomic(req.MarkdownPath, text, 0644, fs); !err.ok()) {
    return Error::Wrap(err, "write markdown");
  }
  return true;
}

}  // namespace vq::image
