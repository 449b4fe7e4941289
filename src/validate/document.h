// Document: the model through which every tool looks inside a campaign Markdown file. Parse
// turns a file's bytes into its section headings (real Markdown headings, lines that are only
// bold text, and callout marker lines such as "> [!vq-statblock]"), each with the text of its
// section, the paragraphs that are a single italic line, its links, images and wikilinks, each
// with a 1-based line number counted in the file as stored (frontmatter included).
//
// The Markdown grammar is plain CommonMark (cmark, no extensions, no options); wikilinks,
// callouts, bold-line headings, code fences and section breaks are found line by line on the raw
// text. Parse never fails: any bytes give a Document. Pure functions over shared read-only
// patterns; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "validate/wikilink.h"

namespace vq::validate {

enum HeadingStyle : int {
  HeadingStyleMarkdown = 0,  // an ATX or setext heading found by the Markdown parser
  HeadingStyleBold = 1,      // a line that is only bold text
  HeadingStyleCallout = 2,   // a callout marker line
};

struct Heading {
  int Level = 0;     // 1-6 for Markdown headings, fixed per kind for callouts, computed for bold lines
  std::string Text;  // the visible text, trimmed
  int Line = 0;
  HeadingStyle Style = HeadingStyleMarkdown;
  std::string Body;  // the text of the section the heading opens, trimmed

  bool operator==(const Heading&) const = default;
};

struct ItalicLine {
  std::string Text;
  int Line = 0;
  bool IsFirstAfterH1 = false;  // the first italic line met after the first level-1 heading

  bool operator==(const ItalicLine&) const = default;
};

struct Link {
  std::string Text;  // visible text
  std::string Dest;  // the destination as the Markdown parser reports it
  int Line = 0;

  bool operator==(const Link&) const = default;
};

struct Image {
  std::string Alt;  // visible alt text
  std::string Dest;
  int Line = 0;

  bool operator==(const Image&) const = default;
};

struct Document {
  std::vector<Heading> Headings;    // sorted by line
  std::vector<ItalicLine> Italics;  // document order
  std::vector<Link> Links;          // document order
  std::vector<Image> Images;        // document order
  std::vector<Wikilink> Wikilinks;  // source order
  bool HasH1 = false;               // the document has a level-1 Markdown heading
  std::string H1Text;               // the text of the first one (empty when none)

  bool operator==(const Document&) const = default;
};

Document Parse(std::string_view source);

// Whether the base name of `rel` ends in ".metadata.md": the metadata file that sits beside an
// image ("goblin.png.metadata.md"). A folder's own "metadata.md" is not one.
bool isImageSidecar(std::string_view rel);

}  // namespace vq::validate
