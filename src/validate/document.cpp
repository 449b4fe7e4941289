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

// White space trimmed at one end only.
std::string_view trimLeft(std::string_view s) {
  std::string_view t = TrimSpace(s);
  return t.empty() ? t : s.substr(static_cast<std::size_t>(t.data() - s.data()));
}
std::string_view trimRight(std::string_view s) {
  std::string_view t = TrimSpace(s);
  return t.empty() ? t : s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

// The visible text of inline nodes (extractText), gathered for every recorded node in one walk:
// text nodes count as they stand, and every container's own text is trimmed before it joins its
// parent's, so markup vanishes and a soft line break adds nothing. The pieces of text sit in a
// doubly linked list, so trimming a finished container costs only the white space it removes,
// however deep the nesting.
class TextPieces {
 public:
  // Where the text of a container opened now begins.
  int mark() const { return tail_; }

  void add(std::string_view text) {
    if (text.empty()) return;
    const int index = static_cast<int>(pieces_.size());
    pieces_.push_back(Piece{text, tail_, -1});
    pieces_[tail_].next = index;
    tail_ = index;
  }

  // Trims the text added since `mark`: what a finished container hands to its parent.
  void trimSince(int mark) {
    while (tail_ != mark) {
      Piece& last = pieces_[tail_];
      last.text = trimRight(last.text);
      if (!last.text.empty()) break;
      unlink(tail_);
    }
    for (int i = pieces_[mark].next; i != -1;) {
      Piece& first = pieces_[i];
      first.text = trimLeft(first.text);
      if (!first.text.empty()) break;
      const int next = first.next;
      unlink(i);
      i = next;
    }
  }

  std::string textSince(int mark) const {
    std::string text;
    for (int i = pieces_[mark].next; i != -1; i = pieces_[i].next) text += pieces_[i].text;
    return text;
  }

  void clear() {
    pieces_.resize(1);
    pieces_[0].next = -1;
    tail_ = 0;
  }

 private:
  struct Piece {
    std::string_view text;
    int prev;
    int next;
  };

  void unlink(int i) {
    const Piece& piece = pieces_[i];
    pieces_[piece.prev].next = piece.next;
    if (piece.next == -1) {
      tail_ = piece.prev;
    } else {
      pieces_[piece.next].prev = piece.prev;
    }
  }

  std::vector<Piece> pieces_{Piece{{}, -1, -1}};  // element 0 heads the list
  int tail_ = 0;
};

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

bool isThematicBreakLine(std::string_view text) { return text == "---" || text == "***" || text == "___"; }

// Step 6: one walk over the tree in document order. Each recorded node is appended when the walk
// enters it and gets its text when the walk leaves it; its line is that of the first text inside
// (nodeStartLine), or its own for a link or image without text.
class TreeWalk {
 public:
  // How deep links and images nested in one another (and in a heading or an italic line) keep
  // their text; the texts of a document stay within this many times its size.
  static constexpr int kMaxTextDepth = 32;

  TreeWalk(const ParserLines& lines, Document& doc, std::vector<int>& breaks)
      : lines_(lines), doc_(doc), breaks_(breaks) {}

  void run(cmark_node* root) {
    std::unique_ptr<cmark_iter, void (*)(cmark_iter*)> iter(cmark_iter_new(root), cmark_iter_free);
    for (cmark_event_type ev; (ev = cmark_iter_next(iter.get())) != CMARK_EVENT_DONE;) {
      cmark_node* node = cmark_iter_get_node(iter.get());
      if (ev == CMARK_EVENT_ENTER) {
        enter(node);
      } else if (!frames_.empty() && frames_.back().node == node) {
        leave();
      }
    }
  }

 private:
  enum class Kind { kNone, kHeading, kItalic, kImage, kLink };

  // A container being read: a recorded node, or any node inside one.
  struct Frame {
    cmark_node* node;
    int mark;  // where its text begins in pieces_
    int line;  // of the first text inside; 0 until one is met
    Kind kind;
    std::size_t index;  // of its record
  };

  void enter(cmark_node* node) {
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_TEXT:
        return addText(node, literalOf(node));
      case CMARK_NODE_CODE:
        return addText(node, TrimSpace(literalOf(node)));
      case CMARK_NODE_SOFTBREAK:
      case CMARK_NODE_LINEBREAK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_CODE_BLOCK:
      case CMARK_NODE_THEMATIC_BREAK:
        return;  // no text, and the walk never leaves these
      case CMARK_NODE_EMPH:
        if (isStandaloneEmphasis(node)) {
          const bool firstAfterH1 = doc_.HasH1 && !italicAfterH1Taken_;
          italicAfterH1Taken_ = italicAfterH1Taken_ || firstAfterH1;
          doc_.Italics.push_back(ItalicLine{"", 0, firstAfterH1});
          return open(node, Kind::kItalic, doc_.Italics.size() - 1);
        }
        break;
      case CMARK_NODE_IMAGE:
        doc_.Images.push_back(Image{"", urlOf(node), 0});
        return open(node, Kind::kImage, doc_.Images.size() - 1);
      case CMARK_NODE_LINK:
        doc_.Links.push_back(Link{"", urlOf(node), 0});
        return open(node, Kind::kLink, doc_.Links.size() - 1);
      case CMARK_NODE_HEADING: {
        // The start of a setext heading is its first text line, as for an ATX heading its line.
        Heading heading;
        heading.Level = cmark_node_get_heading_level(node);
        heading.Line = lines_.of(cmark_node_get_start_line(node));
        heading.Style = HeadingStyleMarkdown;
        breaks_.push_back(heading.Line);
        if (heading.Level == 1 && !doc_.HasH1) {
          doc_.HasH1 = true;
          firstH1_ = doc_.Headings.size();
        }
        doc_.Headings.push_back(std::move(heading));
        return open(node, Kind::kHeading, doc_.Headings.size() - 1);
      }
      default:
        break;
    }
    if (!frames_.empty()) open(node, Kind::kNone, 0);
  }

  void open(cmark_node* node, Kind kind, std::size_t index) {
    frames_.push_back(Frame{node, pieces_.mark(), 0, kind, index});
    if (kind != Kind::kNone) ++recordDepth_;
  }

  void addText(cmark_node* node, std::string_view text) {
    if (frames_.empty()) return;
    pieces_.add(text);
    if (unlined_ < frames_.size()) {
      const int line = lines_.of(cmark_node_get_start_line(node));
      for (std::size_t i = unlined_; i < frames_.size(); ++i) frames_[i].line = line;
      unlined_ = frames_.size();
    }
  }

  void leave() {
    const Frame frame = frames_.back();
    frames_.pop_back();
    unlined_ = std::min(unlined_, frames_.size());
    pieces_.trimSince(frame.mark);
    if (frame.kind != Kind::kNone) {
      --recordDepth_;
      // A record nested deeper than kMaxTextDepth in others keeps no text: each level would
      // repeat the text of the levels inside it, and a crafted stack of images would make the
      // document's texts grow with the square of its size.
      std::string text = recordDepth_ < kMaxTextDepth ? pieces_.textSince(frame.mark) : std::string();
      const int line = frame.line != 0 ? frame.line : lines_.of(cmark_node_get_start_line(frame.node));
      switch (frame.kind) {
        case Kind::kHeading:
          if (frame.index == firstH1_) doc_.H1Text = text;
          doc_.Headings[frame.index].Text = std::move(text);
          break;
        case Kind::kItalic:
          doc_.Italics[frame.index].Text = std::move(text);
          doc_.Italics[frame.index].Line = line;
          break;
        case Kind::kImage:
          doc_.Images[frame.index].Alt = std::move(text);
          doc_.Images[frame.index].Line = line;
          break;
        case Kind::kLink:
          doc_.Links[frame.index].Text = std::move(text);
          doc_.Links[frame.index].Line = line;
          break;
        case Kind::kNone:
          break;
      }
    }
    if (frames_.empty()) pieces_.clear();
  }

  const ParserLines& lines_;
  Document& doc_;
  std::vector<int>& breaks_;
  TextPieces pieces_;
  std::vector<Frame> frames_;
  std::size_t unlined_ = 0;  // frames from here on have met no text yet
  int recordDepth_ = 0;      // open frames that are records
  bool italicAfterH1Taken_ = false;
  std::size_t firstH1_ = static_cast<std::size_t>(-1);
};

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
  if (root != nullptr) TreeWalk(ParserLines(source, blankLines, offsets), doc, breaks).run(root.get());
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
