// Repairs arbitrary bytes as a document full of wikilinks, checking what --fix relies on: a
// second repair finds nothing left to change (every wikilink that resolves was replaced, and no
// replacement forms a new one with its neighbours), the line count stays, and each recorded
// change is a real change of that line.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "validate/wikilink_repair.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::validate;
  static const FileIndex idx = FileIndexFromPaths(
      {"npcs/goblin.md", "monsters/goblin.md", "maps/old mill.png", "lore/Sigil (old.md", "a.md", "b/a.md"});
  const std::string source(reinterpret_cast<const char*>(data), size);

  std::string text = source;
  std::vector<RefChange> changes;
  check(fixWikilinks("scenes/cave.md", text, idx, changes) == (text != source));
  check(std::count(text.begin(), text.end(), '\n') == std::count(source.begin(), source.end(), '\n'));
  for (const RefChange& c : changes) check(c.Line >= 1 && c.Before != c.After);

  std::string again = text;
  std::vector<RefChange> more;
  check(!fixWikilinks("scenes/cave.md", again, idx, more) && more.empty());
  return 0;
}
