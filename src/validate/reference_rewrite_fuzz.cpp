// Rewrites arbitrary bytes as a document that refers to moved files, checking what the callers
// rely on: the text keeps its lines (none merge or split), each recorded change names a line of
// the document with exactly its old and new text, and the text is changed only where a change is
// recorded. Also checks that an encoded link path decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "validate/link_path.h"
#include "validate/reference_rewrite.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (true) {
    std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    if (nl == std::string_view::npos) return lines;
    text.remove_prefix(nl + 1);
  }
}

// The change records must account for every difference between the two texts.
void checkChanges(std::string_view before, std::string_view after,
                  const std::vector<vq::validate::RefChange>& changes, std::string_view file) {
  std::vector<std::string_view> was = splitLines(before), is = splitLines(after);
  check(was.size() == is.size());
  std::size_t next = 0;
  for (std::size_t i = 0; i < was.size(); ++i) {
    if (next < changes.size() && changes[next].Line == static_cast<int>(i + 1)) {
      const vq::validate::RefChange& c = changes[next++];
      check(c.File == file && c.Before == was[i] && c.After == is[i] && c.Before != c.After);
    } else {
      check(was[i] == is[i]);
    }
  }
  check(next == changes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vq::validate;
  const std::string source(reinterpret_cast<const char*>(data), size);

  static const std::vector<Move> moves = {{"npcs/tanner.md", "archive/old tanner.md"},
                                          {"art/t.png", "art/u.png"},
                                          {"npcs/guild.md", "places/guild.md"}};
  Rewriter rewriter(
      "", FileIndexFromPaths({"npcs/tanner.md", "villains/tanner.md", "art/t.png", "npcs/guild.md"}), moves);
  std::string text = source;
  std::vector<RefChange> changes;
  check(rewriter.RewriteDocument("npcs/guild.md", text, changes) == (text != source));
  checkChanges(source, text, changes, "npcs/guild.md");

  std::string moved = text;
  std::vector<RefChange> outgoing;
  rewriteOutgoingText(
      "", "npcs/guild.md", "places/guild.md", moved, [](const std::string&) { return true; }, outgoing);
  checkChanges(text, moved, outgoing, "npcs/guild.md");

  check(decodeLinkPath(EncodeLinkPath(source)) == source);
  return 0;
}
