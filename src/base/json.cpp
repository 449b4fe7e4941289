/*
 * Writes JSON values as text and parses text into values, turning the library's exceptions on
 * parsing into Result errors. Both writers go through Dump, which serialises first and then, when
 * asked, escapes the finished text.
 */
#include "base/json.h"

namespace vq {

namespace {

std::string EscapeHtml(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Outside strings JSON has none of these characters, so every occurrence is in a string.
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      // The two characters are E2 80 A8 and E2 80 A9 in UTF-8, so the third byte picks the escape.
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips two of the three bytes; the loop's own increment passes the other.
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string Dump(const Json& value, int indent, HtmlEscape escape) {
  // The replace handler keeps dump from throwing on invalid UTF-8, and false leaves non-ASCII
  // characters as they are.
  std::string text = value.dump(indent, ' ', false, Json::error_handler_t::replace);
  return escape == HtmlEscape::kYes ? EscapeHtml(std::move(text)) : text;
}

}  // namespace

std::string MarshalIndent(const Json& value, HtmlEscape escape) { return Dump(value, 2, escape); }

// An indent of -1 selects the library's single-line form.
std::string Marshal(const Json& value, HtmlEscape escape) { return Dump(value, -1, escape); }

Result<Json> ParseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag; the rest says what and where.
    std::string_view what = e.what();
    // Only a tag at the start is cut; a message without one is kept whole.
    if (auto tag_end = what.find("] "); what.starts_with("[json.exception") && tag_end != what.npos) {
      what.remove_prefix(tag_end + 2);
    }
    return Errorf("invalid JSON: {}", what);
  }
}

}  // namespace vq
