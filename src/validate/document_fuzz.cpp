// Parses arbitrary bytes as a document and through the frontmatter helpers, checking the
// invariants every caller relies on: lines stay within the document, headings come sorted, and
// blanking the frontmatter keeps every line feed and changes nothing the parse finds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "validate/document.h"
#include "validate/frontmatter.h"
#include "validate/lines.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::validate;
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const int lines = static_cast<int>(buildLineOffsets(source).size());
  auto inRange = [&](int line) { return line >= 0 && line <= lines; };

  Document doc = Parse(source);
  for (std::size_t i = 0; i < doc.Headings.size(); ++i) {
    const Heading& h = doc.Headings[i];
    check(h.Line >= 1 && h.Line <= lines);
    check(i == 0 || doc.Headings[i - 1].Line <= h.Line);
    check(h.Level >= 1);
  }
  for (const ItalicLine& i : doc.Italics) check(inRange(i.Line));
  for (const Link& l : doc.Links) check(inRange(l.Line));
  for (const Image& i : doc.Images) check(inRange(i.Line));
  for (const Wikilink& w : doc.Wikilinks)
    check(w.Line >= 1 && w.Line <= lines && source.find(w.Raw) != std::string_view::npos);
  check(doc.HasH1 == std::any_of(doc.Headings.begin(), doc.Headings.end(), [](const Heading& h) {
          return h.Style == HeadingStyleMarkdown && h.Level == 1;
        }));

  std::string blanked = blankFrontmatter(source);
  check(Parse(blanked) == doc);
  check(std::count(blanked.begin(), blanked.end(), '\n') == std::count(source.begin(), source.end(), '\n'));
  Frontmatter fm = splitFrontmatter(source);
  check(fm.ok || fm.body == source);
  std::optional<std::string> type = contentType(source);
  check(!type || (fm.ok && !type->empty()));
  (void)readTypeFrontmatter(source);
  (void)stripBlockquotePrefix(source);
  return 0;
}
