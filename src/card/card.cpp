#include "card/card.h"

#include <fmt/format.h>

#include <numeric>

#include "base/unicode.h"
#include "validate/frontmatter.h"

namespace vq::card {

namespace {

// The comment lines a part ends with when the next part continues its paragraph: after a blank
// or at the start of the next line.
constexpr std::string_view kContinues = "<!-- vq: the paragraph continues on the next card -->";
constexpr std::string_view kContinuesOnNextLine =
    "<!-- vq: the paragraph continues on the next card's first line -->";

// The line end a card is written with: Windows editors write "\r\n".
struct LineEnd {
  std::string_view line, paragraph;  // one line end; a blank line between paragraphs
};

LineEnd lineEndOf(std::string_view card) {
  if (card.find("\r\n") != std::string_view::npos) return {"\r\n", "\r\n\r\n"};
  return {"\n", "\n\n"};
}

// A stretch of the trimmed description: [begin, end).
struct Span {
  std::size_t begin = 0, end = 0;
};

// A text as white space before, the trimmed text, white space after.
struct Padded {
  std::string_view lead, text, trail;
};

Padded padded(std::string_view s) {
  std::string_view text = TrimSpace(s);
  if (text.empty()) return Padded{s, {}, {}};
  const auto leadSize = static_cast<std::size_t>(text.data() - s.data());
  return Padded{s.substr(0, leadSize), text, s.substr(leadSize + text.size())};
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The span of `text[begin, end)` trimmed, or nothing when only white space is left.
std::optional<Span> trimmed(std::string_view text, std::size_t begin, std::size_t end) {
  std::string_view piece = text.substr(begin, end - begin);
  std::string_view t = TrimSpace(piece);
  if (t.empty()) return std::nullopt;
  const std::size_t b = begin + static_cast<std::size_t>(t.data() - piece.data());
  return Span{b, b + t.size()};
}

std::vector<Span> splitParagraphs(std::string_view text, const LineEnd& eol) {
  std::vector<Span> out;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(eol.paragraph, start);
    const std::size_t end = at == std::string_view::npos ? text.size() : at;
    if (std::optional<Span> s = trimmed(text, start, end)) out.push_back(*s);
    if (at == std::string_view::npos) return out;
    start = at + eol.paragraph.size();
  }
}

// The sentences of one paragraph: a sentence ends at ".", "!" or "?" that ends the paragraph or
// is followed by a blank or a line feed. A table is never cut.
void splitSentences(std::string_view text, Span paragraph, std::vector<Span>& out) {
  if (text[paragraph.begin] == '|') {
    out.push_back(paragraph);
    return;
  }
  std::size_t start = paragraph.begin;
  for (std::size_t i = paragraph.begin; i < paragraph.end; ++i) {
    const char c = text[i];
    if (c != '.' && c != '!' && c != '?') continue;
    if (i + 1 == paragraph.end || text[i + 1] == ' ' || text[i + 1] == '\n' || text[i + 1] == '\r') {
      if (std::optional<Span> s = trimmed(text, start, i + 1)) out.push_back(*s);
      start = i + 1;
    }
  }
  if (std::optional<Span> s = trimmed(text, start, paragraph.end)) out.push_back(*s);
}

std::string_view separatorAfter(std::string_view text, const std::vector<Span>& items, std::size_t i) {
  return text.substr(items[i].end, items[i + 1].begin - items[i].end);
}

// Joins neighbours that may not be cut apart: only a blank line between paragraphs, or one
// blank or line feed between sentences, can be put back exactly by the join.
std::vector<Span> cuttable(std::string_view text, std::vector<Span> items, bool sentences,
                           const LineEnd& eol) {
  std::vector<Span> out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) {
      std::string_view sep = separatorAfter(text, items, i - 1);
      const bool ok = sep == eol.paragraph || (sentences && (sep == " " || sep == eol.line));
      if (!ok) {
        out.back().end = items[i].end;
        continue;
      }
    }
    out.push_back(items[i]);
  }
  return out;
}

// The chunks of the trimmed description: whole paragraphs when there are at least n, else
// sentences.
std::vector<Span> splitDescription(std::string_view text, std::size_t n, const LineEnd& eol) {
  std::vector<Span> items = cuttable(text, splitParagraphs(text, eol), false, eol);
  if (items.size() < n) {
    std::vector<Span> sentences;
    for (const Span& p : items) splitSentences(text, p, sentences);
    items = cuttable(text, std::move(sentences), true, eol);
    n = std::min(n, items.size());
  }
  std::vector<std::size_t> lengths;
  for (const Span& s : items) lengths.push_back(s.end - s.begin);
  std::vector<Span> chunks;
  std::size_t next = 0;
  for (std::size_t count : distributeEvenly(lengths, n)) {
    chunks.push_back(Span{items[next].begin, items[next + count - 1].end});
    next += count;
  }
  return chunks;
}

// Where the "# " title line of a header is: its text without line end, and the line end.
struct TitleLine {
  std::size_t begin = 0, end = 0;  // the title text, after "# ", before "\r\n" or "\n"
  bool found = false;
};

TitleLine findTitle(std::string_view header) {
  for (std::size_t start = 0; start < header.size();) {
    std::size_t eol = header.find('\n', start);
    if (eol == std::string_view::npos) eol = header.size();
    if (header.substr(start, eol - start).starts_with("# ")) {
      std::size_t end = eol;
      if (end > start && header[end - 1] == '\r') --end;
      return TitleLine{start + 2, end, true};
    }
    start = eol + 1;
  }
  return {};
}

// Whether `text` ends with `line` as a line of its own.
bool endsWithLine(std::string_view text, std::string_view line) {
  return text.ends_with(line) && text.substr(0, text.size() - line.size()).ends_with('\n');
}

// The length of `title` without a trailing part suffix (optional white space, "[i/n]").
std::size_t withoutSuffix(std::string_view title) {
  if (!title.ends_with(']')) return title.size();
  std::size_t j = title.size() - 1;
  auto digits = [&] {
    const std::size_t from = j;
    while (j > 0 && isDigit(title[j - 1])) --j;
    return j < from;
  };
  if (!digits() || j == 0 || title[j - 1] != '/') return title.size();
  --j;
  if (!digits() || j == 0 || title[j - 1] != '[') return title.size();
  --j;
  while (j > 0 && isAsciiSpace(title[j - 1])) --j;
  return j;
}

}  // namespace

Result<CardParts> splitAtHR(std::string_view source) {
  // A front-matter block opens with dashes too; the rule is the first one after it.
  const validate::Frontmatter fm = validate::splitFrontmatter(source);
  std::size_t start = fm.ok ? source.size() - fm.body.size() : 0;
  while (start < source.size()) {
    std::size_t eol = source.find('\n', start);
    const std::size_t next = eol == std::string_view::npos ? source.size() : eol + 1;
    if (TrimSpace(source.substr(start, next - start)) == "---") {
      return CardParts{source.substr(0, start), source.substr(start, next - start), source.substr(next)};
    }
    start = next;
  }
  return Error::New("no horizontal rule (---) found in card");
}

std::vector<std::size_t> distributeEvenly(const std::vector<std::size_t>& lengths, std::size_t n) {
  if (n <= 1 || lengths.empty()) return {lengths.size()};
  const std::size_t target = std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}) / n;
  std::vector<std::size_t> chunks;
  std::size_t count = 0, running = 0, left = n;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    ++count;
    running += lengths[i];
    const std::size_t after = lengths.size() - i - 1;
    // A chunk closes once it reaches the target, or when every item left must make a chunk of
    // its own to reach n: a long first item would otherwise swallow the rest.
    if (left > 1 && after >= left - 1 && (running >= target || after == left - 1)) {
      chunks.push_back(count);
      count = running = 0;
      --left;
    }
  }
  if (count > 0) chunks.push_back(count);
  return chunks;
}

Result<std::vector<std::string>> Split(std::string_view source, int parts, int limit) {
  VQ_ASSIGN_OR_RETURN(CardParts card, splitAtHR(source));
  const auto [lead, text, trail] = padded(card.description);
  if (static_cast<int64_t>(text.size()) <= limit) return std::vector<std::string>{std::string(source)};

  const TitleLine title = findTitle(card.header);
  if (!title.found || title.begin == title.end) return Error::New("no H1 heading found in card");
  const LineEnd eol = lineEndOf(source);
  const std::vector<Span> chunks = splitDescription(text, static_cast<std::size_t>(std::max(parts, 1)), eol);
  std::vector<std::string> cards;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    std::string out(card.header.substr(0, title.end));
    out += fmt::format(" [{}/{}]", i + 1, chunks.size());
    out.append(card.header.substr(title.end));
    out.append(card.rule).append(lead);
    out.append(text.substr(chunks[i].begin, chunks[i].end - chunks[i].begin));
    if (i + 1 < chunks.size()) {
      std::string_view sep = separatorAfter(text, chunks, i);
      if (sep == " ") out.append(eol.line).append(kContinues);
      if (sep == eol.line) out.append(eol.line).append(kContinuesOnNextLine);
    }
    out.append(trail);
    cards.push_back(std::move(out));
  }
  return cards;
}

Result<std::string> Join(const std::vector<std::string>& sources) {
  if (sources.empty()) return Error::New("no cards to join");
  if (sources.size() == 1) return sources.front();
  std::vector<CardParts> cards;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    Result<CardParts> card = splitAtHR(sources[i]);
    if (!card.ok()) return Error::Wrap(card.error(), fmt::format("card {}", i + 1));
    cards.push_back(*card);
  }
  const std::string_view header = cards.front().header;
  const TitleLine title = findTitle(header);
  std::string out;
  if (title.found) {
    out.append(
        header.substr(0, title.begin + withoutSuffix(header.substr(title.begin, title.end - title.begin))));
    out.append(header.substr(title.end));
  } else {
    out.append(header);
  }
  out.append(cards.front().rule);
  out.append(padded(cards.front().description).lead);
  const LineEnd eol = lineEndOf(sources.front());
  std::string_view pending;  // what goes between the last description kept and the next
  bool any = false;
  for (const CardParts& card : cards) {
    std::string_view text = padded(card.description).text;
    std::string_view sep = eol.paragraph;
    if (endsWithLine(text, kContinues)) {
      text = TrimSpace(text.substr(0, text.size() - kContinues.size()));
      sep = " ";
    } else if (endsWithLine(text, kContinuesOnNextLine)) {
      text = TrimSpace(text.substr(0, text.size() - kContinuesOnNextLine.size()));
      sep = eol.line;
    }
    if (text.empty()) continue;
    if (any) out.append(pending);
    out.append(text);
    pending = sep;
    any = true;
  }
  out.append(padded(cards.back().description).trail);
  return out;
}

}  // namespace vq::card
