#include "validate/document.h"

#include <cmark.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>

#include "base/unicode.h"
#include "platform/path.h"
#include "validate/frontmatter.h"
#include "validate/lines.h"
#include "validate/patterns.h"

namespace vq::validate {

namespace {

// A callout kind that opens a section of its own.
struct CalloutHeading {
  std::string_view kind;
  int level;
  std::string_view defaultText;
  bool useTitle;
};

constexpr CalloutHeading calloutSyntheticHeading[] = {
    {"vq-statblock", 2, "Stat Block", false},
    {"vq-voicebox", 2, "Voice", false},
    {"vq-callout-section", 2, "", true},
    {"vq-callout", 3, "", true},
};

const CalloutHeading* findCallout(std::string_view kind) {
  for (const CalloutHeading& c : calloutSyntheticHeading) {
    if (c.kind == kind) return &c;
  }
  return nullptr;
}

// Group 1 the kind, group 2 the title. The optional backslashes accept a marker whose brackets
// an editor escaped.
const re2::RE2& calloutMarkerRe() {
  static const re2::RE2 re(R"(^>\s*\\?\[!(vq-[a-z-]+)\\?\](?:\s+(.*))?$)", bytePatternOptions());
  return re;
}

const re2::RE2& boldLineRe() {
  static const re2::RE2 re(R"(^\*\*([^*]+)\*\*$)", bytePatternOptions());
  return re;
}

struct NodeFree {
  void operator()(cmark_node* node) const { cmark_node_free(node); }
};
using NodePtr = std::unique_ptr<cmark_node, NodeFree>;

std::string_view literalOf(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s == nullptr ? std::string_view() : std::string_view(s);
}

std::string urlOf(cmark_node* node) {
  const char* s = cmark_node_get_url(node);
  return s == nullptr ? std::string() : std::string(s);
}

// Text and code spans carry the visible characters; every other inline is markup around them.
bool isTextNode(cmark_node* node) {
  cmark_node_type type = cmark_node_get_type(node);
  return type == CMARK_NODE_TEXT || type == CMARK_NODE_CODE;
}

// The node after `cur` in a depth-first walk of the subtree under `root`, or null at its end.
cmark_node* nextInSubtree(cmark_node* cur, cmark_node* root) {
  if (cmark_node* child = cmark_node_first_child(cur)) return child;
  for (; cur != root; cur = cmark_node_parent(cur)) {
    if (cmark_node* next = cmark_node_next(cur)) return next;
  }
  return nullptr;
}

// The visible text under `node`: text nodes as they stand, every other child's own text
// trimmed, the whole trimmed. Markup vanishes and a soft line break adds nothing. Walked without
// recursion, since emphasis can nest as deep as the input is long.
std::string extractText(cmark_node* node) {
  cmark_node* only = cmark_node_first_child(node);
  if (only == nullptr) return "";
  if (only == cmark_node_last_child(node) && cmark_node_get_type(only) == CMARK_NODE_TEXT) {
    return std::string(TrimSpace(literalOf(only)));  // the common case: plain text
  }
  std::vector<std::string> open(1);  // one buffer per container being collected
  cmark_node* cur = cmark_node_first_child(node);
  while (cur != nullptr) {
    if (cmark_node_get_type(cur) == CMARK_NODE_TEXT) {
      open.back() += literalOf(cur);
    } else if (cmark_node_get_type(cur) == CMARK_NODE_CODE) {
      open.back() += TrimSpace(literalOf(cur));
    }
    if (cmark_node* child = cmark_node_first_child(cur)) {
      open.emplace_back();
      cur = child;
      continue;
    }
    // Move on, closing every container left behind.
    while (true) {
      if (cmark_node* next = cmark_node_next(cur)) {
        cur = next;
        break;
      }
      cur = cmark_node_parent(cur);
      if (cur == node) {
        cur = nullptr;
        break;
      }
      std::string closed(TrimSpace(open.back()));
      open.pop_back();
      open.back() += closed;
    }
  }
  return std::string(TrimSpace(open.front()));
}

bool isStandaloneEmphasis(cmark_node* node) {
  cmark_node* parent = cmark_node_parent(node);
  return parent != nullptr && cmark_node_get_type(parent) == CMARK_NODE_PARAGRAPH &&
         cmark_node_first_child(parent) == node && cmark_node_last_child(parent) == node;
}

// Turns the parser's line numbers into ours. The parser is fed `blankLines` line feeds and then
// `text`; it also ends a line at a lone carriage return, which is an ordinary character here.
// Every line feed ends a line for both, so each of its lines lies within one of ours.
class ParserLines {
 public:
  ParserLines(std::string_view text, int blankLines, const std::vector<std::size_t>& offsets)
      : count_(static_cast<int>(offsets.size())) {
    bool loneCR = false;
    for (std::size_t i = text.find('\r'); i != std::string_view::npos; i = text.find('\r', i + 1)) {
      if (i + 1 == text.size() || text[i + 1] != '\n') {
        loneCR = true;
        break;
      }
    }
    if (!loneCR) return;
    for (int line = 1; line <= blankLines + 1; ++line) map_.push_back(line);
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'))) {
        map_.push_back(offsetToLine(offsets, i + 1));
      }
    }
  }

  // Our line for the parser's `line`; 0 for a node without a position.
  int of(int line) const {
    if (line <= 0) return 0;
    if (map_.empty()) return std::min(line, count_);
    return map_[std::min<std::size_t>(static_cast<std::size_t>(line), map_.size()) - 1];
  }

 private:
  int count_;
  std::vector<int> map_;  // index parser line - 1; empty when the numbering agrees
};

// The tree of `blankLines` empty lines followed by `text`, fed in pieces so that nothing is copied.
NodePtr parseMarkdown(int blankLines, std::string_view text) {
  static constexpr std::string_view kLineFeeds = "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
  std::unique_ptr<cmark_parser, void (*)(cmark_parser*)> parser(cmark_parser_new(CMARK_OPT_DEFAULT),
                                                                cmark_parser_free);
  for (int left = blankLines; left > 0; left -= static_cast<int>(kLineFeeds.size())) {
    cmark_parser_feed(parser.get(), kLineFeeds.data(), std::min<std::size_t>(left, kLineFeeds.size()));
  }
  cmark_parser_feed(parser.get(), text.data(), text.size());
  return NodePtr(cmark_parser_finish(parser.get()));
}

// The line of the first text under `node`, or 0 when it holds none.
int nodeStartLine(cmark_node* node, const ParserLines& lines) {
  for (cmark_node* cur = node; cur != nullptr; cur = nextInSubtree(cur, node)) {
    if (isTextNode(cur)) return lines.of(cmark_node_get_start_line(cur));
  }
  return 0;
}

// nodeStartLine, or the node's own line when it holds no text (a link with empty text, an image
// without alt text), so that findings about it still point at it.
int inlineLine(cmark_node* node, const ParserLines& lines) {
  int line = nodeStartLine(node, lines);
  return line != 0 ? line : lines.of(cmark_node_get_start_line(node));
}

bool isThematicBreakLine(std::string_view text) { return text == "---" || text == "***" || text == "___"; }

// Step 6: one walk over the tree, every node visited on entry.
void walkTree(cmark_node* root, const ParserLines& lines, Document& doc, std::vector<int>& breaks) {
  bool firstItalicAfterH1Taken = false;
  for (cmark_node* node = root; node != nullptr; node = nextInSubtree(node, root)) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_EMPH:
        if (isStandaloneEmphasis(node)) {
          ItalicLine italic{extractText(node), inlineLine(node, lines), false};
          if (doc.HasH1 && !firstItalicAfterH1Taken) {
            italic.IsFirstAfterH1 = true;
            firstItalicAfterH1Taken = true;
          }
          doc.Italics.push_back(std::move(italic));
        }
        break;
      case CMARK_NODE_IMAGE:
        doc.Images.push_back(Image{extractText(node), urlOf(node), inlineLine(node, lines)});
        break;
      case CMARK_NODE_HEADING: {
        // The start of a setext heading is its first text line, as for an ATX heading its line.
        Heading heading;
        heading.Level = cmark_node_get_heading_level(node);
        heading.Text = extractText(node);
        heading.Line = lines.of(cmark_node_get_start_line(node));
        heading.Style = HeadingStyleMarkdown;
        breaks.push_back(heading.Line);
        if (heading.Level == 1 && !doc.HasH1) {
          doc.HasH1 = true;
          doc.H1Text = heading.Text;
        }
        doc.Headings.push_back(std::move(heading));
        break;
      }
      case CMARK_NODE_LINK:
        doc.Links.push_back(Link{extractText(node), urlOf(node), inlineLine(node, lines)});
        break;
      default:
        break;
    }
  }
}

// Step 8: the callout marker lines that open a section, outside fences, in line order.
std::vector<Heading> detectCalloutHeadings(const std::vector<std::string_view>& texts,
                                           const FenceMap& fences) {
  std::vector<Heading> headings;
  const int count = static_cast<int>(texts.size());
  for (int line = 1; line <= count; ++line) {
    std::string_view text = texts[line - 1];
    // Cheap test first; the pattern decides.
    if (!text.starts_with('>') || text.find("[!vq-") == std::string_view::npos || fences.inside(line)) {
      continue;
    }
    re2::StringPiece kind, title;
    if (!re2::RE2::FullMatch(text, calloutMarkerRe(), &kind, &title)) continue;
    const CalloutHeading* callout = findCallout(kind);
    if (callout == nullptr) continue;
    std::string_view trimmedTitle = TrimSpace(title);
    Heading heading;
    heading.Level = callout->level;
    heading.Text =
        std::string(callout->useTitle && !trimmedTitle.empty() ? trimmedTitle : callout->defaultText);
    heading.Line = line;
    heading.Style = HeadingStyleCallout;
    headings.push_back(std::move(heading));
  }
  return headings;
}

// Step 9: lines that are only bold text, outside fences. The level is one below the parent's,
// at least 2. The parent is the last callout above the line when there is one (callouts follow
// the Markdown headings in the list scanned), else the last Markdown heading above it.
void appendBoldHeadings(const std::vector<std::string_view>& texts, const FenceMap& fences,
                        std::size_t markdownCount, std::vector<Heading>& headings, std::vector<int>& breaks) {
  const std::size_t calloutEnd = headings.size();
  std::size_t nextMarkdown = 0;  // first Markdown heading not above the current line
  std::size_t nextCallout = markdownCount;
  const int count = static_cast<int>(texts.size());
  for (int line = 1; line <= count; ++line) {
    std::string_view text = stripBlockquotePrefix(texts[line - 1]);
    if (text.size() < 5 || !text.starts_with("**") || !text.ends_with("**") || fences.inside(line)) continue;
    re2::StringPiece captured;
    if (!re2::RE2::FullMatch(text, boldLineRe(), &captured)) continue;
    while (nextMarkdown < markdownCount && headings[nextMarkdown].Line < line) ++nextMarkdown;
    while (nextCallout < calloutEnd && headings[nextCallout].Line < line) ++nextCallout;
    int parentLevel = 0;
    if (nextCallout > markdownCount) {
      parentLevel = headings[nextCallout - 1].Level;
    } else if (nextMarkdown > 0) {
      parentLevel = headings[nextMarkdown - 1].Level;
    }
    Heading heading;
    heading.Level = std::max(2, parentLevel + 1);
    heading.Text = std::string(captured);
    heading.Line = line;
    heading.Style = HeadingStyleBold;
    headings.push_back(std::move(heading));
    breaks.push_back(line);
  }
}

// Step 11: a section runs from the line after its heading to the next section break (a heading
// of any style or a thematic-break line), or to the end of the document.
void computeHeadingBodies(std::string_view source, const std::vector<std::size_t>& offsets,
                          const std::vector<int>& breaks, std::vector<Heading>& headings) {
  const int endOfDocument = static_cast<int>(offsets.size()) + 1;
  for (Heading& heading : headings) {
    auto next = std::upper_bound(breaks.begin(), breaks.end(), heading.Line);
    int end = next == breaks.end() ? endOfDocument : *next;
    heading.Body = extractLines(source, offsets, heading.Line + 1, end);
  }
}

}  // namespace

Document Parse(std::string_view original) {
  Document doc;
  // 1. Blank the frontmatter, so that every line number below is the line in the file as stored.
  // Rather than copying the document as blankFrontmatter does, everything below works on the
  // body, behind one empty line per line feed of the frontmatter block.
  const Frontmatter fm = splitFrontmatter(original);
  const std::string_view source = fm.body;
  const std::string_view block = original.substr(0, original.size() - source.size());
  const auto blankLines = static_cast<int>(std::count(block.begin(), block.end(), '\n'));

  // 2. The Markdown tree.
  NodePtr root = parseMarkdown(blankLines, source);

  // 3. The line table (the blank lines start where the body does), and the fence map that the
  // wikilinks (4) and the line passes (8, 9) use.
  std::vector<std::size_t> offsets = buildLineOffsets(source);
  offsets.insert(offsets.begin(), static_cast<std::size_t>(blankLines), 0);
  const std::vector<std::string_view> texts = lineTexts(source, offsets);
  const FenceMap fences = buildFenceMap(texts);
  const int lineCount = static_cast<int>(offsets.size());

  // 4. Wikilinks.
  doc.Wikilinks = parseWikilinks(source, offsets, fences);

  // 5. Thematic-break lines start the section breaks (fences are not considered here).
  std::vector<int> breaks;
  for (int line = 1; line <= lineCount; ++line) {
    if (isThematicBreakLine(texts[line - 1])) breaks.push_back(line);
  }

  // 6. Italic lines, images, Markdown headings and links.
  if (root != nullptr) walkTree(root.get(), ParserLines(source, blankLines, offsets), doc, breaks);
  root.reset();  // the tree is done with; freeing it now keeps the heap compact for the rest

  // 8. Callout headings after the Markdown ones.
  const std::size_t markdownCount = doc.Headings.size();
  for (Heading& callout : detectCalloutHeadings(texts, fences)) {
    breaks.push_back(callout.Line);
    doc.Headings.push_back(std::move(callout));
  }

  // 9. Bold-line headings.
  const std::size_t calloutEnd = doc.Headings.size();
  appendBoldHeadings(texts, fences, markdownCount, doc.Headings, breaks);

  // 10. Order. Each of the three runs (Markdown, callout, bold) is in line order already.
  auto byLine = [](const Heading& a, const Heading& b) { return a.Line < b.Line; };
  auto headings = doc.Headings.begin();
  std::inplace_merge(headings, headings + static_cast<std::ptrdiff_t>(markdownCount),
                     headings + static_cast<std::ptrdiff_t>(calloutEnd), byLine);
  std::inplace_merge(headings, headings + static_cast<std::ptrdiff_t>(calloutEnd), doc.Headings.end(),
                     byLine);
  std::sort(breaks.begin(), breaks.end());

  // 11. Section bodies.
  computeHeadingBodies(source, offsets, breaks, doc.Headings);
  return doc;
}

bool isImageSidecar(std::string_view rel) { return filepath::Base(rel).ends_with(".metadata.md"); }

}  // namespace vq::validate
