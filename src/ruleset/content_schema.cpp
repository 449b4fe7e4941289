/*
 * Works out a section's parts and a schema's type tag. The tag takes two steps: DisplayLabel picks
 * the label or the capitalised dir_pattern, then schemaTag folds it, so an unlabelled "battle
 * maps" goes through "Battle maps" to "battle-map".
 */
#include "ruleset/content_schema.h"

#include "base/unicode.h"

namespace vq::ruleset {

std::vector<Part> Section::Parts() const {
  if (!contents.empty()) return contents;
  return {Part{form, prompt, menu}};
}

std::string DisplayLabel(const ContentSchema& schema) {
  if (!schema.label.empty()) return schema.label;
  std::string label = schema.dir_pattern;
  // dir_patterns are folder-like keys in ASCII; other first bytes stay as they are.
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z')
    label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

std::string schemaTag(std::string_view label) {
  const std::string lower = ToLower(TrimSpace(label));
  std::string tag;
  bool in_space = false;
  for (std::string_view rest = lower; !rest.empty();) {
    DecodedRune r = DecodeRune(rest);
    if (IsSpace(r.rune)) {
      if (!in_space) tag += '-';
      in_space = true;
    } else {
      tag.append(rest.substr(0, r.width));
      in_space = false;
    }
    rest.remove_prefix(r.width);
  }
  // The size check keeps a lone "s" from becoming an empty tag. One letter goes at most, so "ss"
  // gives "s".
  if (tag.size() > 1 && tag.back() == 's') tag.pop_back();
  return tag;
}

std::string TypeTag(const ContentSchema& schema) { return schemaTag(DisplayLabel(schema)); }

}  // namespace vq::ruleset
