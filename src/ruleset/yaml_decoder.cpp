#include "ruleset/yaml_decoder.h"

#include <set>

#include "base/text.h"
#include "base/unicode.h"
#include "ruleset/yaml_scalar.h"

namespace vq::ruleset {

namespace {

// What one visited value costs beyond its text: about what a decoded node occupies.
constexpr size_t kNodeCost = 128;

// Free-form values deeper than this are refused; the records themselves are shallow.
constexpr int kMaxValueDepth = 64;

std::string_view KindName(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Scalar:
      return "a scalar";
    case YAML::NodeType::Sequence:
      return "a sequence";
    case YAML::NodeType::Map:
      return "a mapping";
    case YAML::NodeType::Undefined:
      break;
  }
  return "nothing";
}

std::optional<bool> ParseBool(std::string_view text) {
  for (std::string_view t : {"true", "True", "TRUE", "yes", "Yes", "YES", "y", "Y", "on", "On", "ON"}) {
    if (text == t) return true;
  }
  for (std::string_view f : {"false", "False", "FALSE", "no", "No", "NO", "n", "N", "off", "Off", "OFF"}) {
    if (text == f) return false;
  }
  return std::nullopt;
}

// A quoted scalar or one tagged as a string is a string; any other scalar is what its text
// reads as, whatever tag it carries, so that it is written back as the same kind.
YamlValue::Kind ScalarKind(const YAML::Node& n) {
  const std::string& tag = n.Tag();
  if (tag == "!" || tag == "tag:yaml.org,2002:str") return YamlValue::Kind::kString;
  return ResolvePlainScalar(n.Scalar());
}

}  // namespace

YamlDecoder::Step::Step(YamlDecoder& d, std::string_view key) : d_(d), size_(d.path_.size()) {
  if (!d_.path_.empty()) d_.path_ += '.';
  d_.path_ += key;
}

YamlDecoder::Step::Step(YamlDecoder& d, size_t index) : d_(d), size_(d.path_.size()) {
  d_.path_ += fmt::format("[{}]", index);
}

void YamlDecoder::Fail(const YAML::Node& n, std::string message) {
  if (!ok()) return;
  std::string where = fmt::format("line {}", n.Mark().line + 1);
  if (!path_.empty()) where += ": " + path_;
  error_ = Error::New(where + ": " + message);
}

void YamlDecoder::Mismatch(const YAML::Node& n, std::string_view want) {
  Fail(n, fmt::format("expected {}, got {}", want, KindName(n)));
}

bool YamlDecoder::Charge(const YAML::Node& n) {
  if (!ok()) return false;
  size_t cost = kNodeCost + (n.IsScalar() ? n.Scalar().size() : 0);
  if (cost > budget_) {
    Fail(n, "the ruleset expands to more than it may (too many aliases of large values?)");
    return false;
  }
  budget_ -= cost;
  // Escapes in quoted scalars can spell bytes that are no UTF-8; such a string could not be
  // written back out as itself.
  if (n.IsScalar() && !ValidUTF8(n.Scalar())) {
    Fail(n, "a string that is not valid UTF-8");
    return false;
  }
  return true;
}

bool YamlDecoder::BeginMapping(const YAML::Node& n) {
  if (n.IsNull()) return false;
  if (!n.IsMap()) {
    Mismatch(n, "a mapping");
    return false;
  }
  return true;
}

std::vector<std::string> YamlDecoder::Keys(const YAML::Node& n) {
  std::vector<std::string> keys;
  std::set<std::string, std::less<>> seen;
  for (auto it = n.begin(); it != n.end(); ++it) {
    const YAML::Node key = it->first;  // a handle: the iterator hands out temporaries
    if (!Charge(key)) return {};
    if (!key.IsScalar() && !key.IsNull()) {
      Fail(key, fmt::format("a key must be a scalar, not {}", KindName(key)));
      return {};
    }
    std::string text = key.IsScalar() ? key.Scalar() : "";
    if (!seen.insert(text).second) {
      Fail(key, fmt::format("mapping key {} already defined", Quote(text)));
      return {};
    }
    keys.push_back(std::move(text));
  }
  return keys;
}

void YamlDecoder::Value(const YAML::Node& n, std::string& out) {
  out.clear();
  if (!Charge(n) || n.IsNull()) return;
  if (!n.IsScalar()) return Mismatch(n, "a string");
  out = n.Scalar();
}

void YamlDecoder::Value(const YAML::Node& n, bool& out) {
  out = false;
  if (!Charge(n) || n.IsNull()) return;
  std::optional<bool> b = n.IsScalar() ? ParseBool(n.Scalar()) : std::nullopt;
  if (!b) return Mismatch(n, "a boolean");
  out = *b;
}

void YamlDecoder::Value(const YAML::Node& n, int64_t& out) {
  out = 0;
  if (!Charge(n) || n.IsNull()) return;
  std::optional<int64_t> i = n.IsScalar() ? ParseInt(n.Scalar()) : std::nullopt;
  if (!i) return Mismatch(n, "an integer");
  out = *i;
}

void YamlDecoder::Value(const YAML::Node& n, YamlValue& out) {
  using Kind = YamlValue::Kind;
  out = YamlValue{};
  if (!Charge(n)) return;
  if (depth_ >= kMaxValueDepth)
    return Fail(n, fmt::format("nested more than {} levels deep", kMaxValueDepth));
  ++depth_;
  switch (n.Type()) {
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
      break;
    case YAML::NodeType::Scalar:
      out.kind = ScalarKind(n);
      if (out.kind != YamlValue::Kind::kNull) out.text = n.Scalar();  // "~" and "null" are one value
      break;
    case YAML::NodeType::Sequence:
      out.kind = Kind::kSequence;
      Value(n, out.items);
      break;
    case YAML::NodeType::Map:
      out.kind = Kind::kMapping;
      Value(n, out.fields);
      break;
  }
  --depth_;
}

}  // namespace vq::ruleset
