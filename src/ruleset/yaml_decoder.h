// YamlDecoder: walks a document parsed by yaml-cpp into records, the way the ruleset's schemas
// are read: fields found by their exact key, unknown keys ignored, null and absent giving zero
// values, and the first value of the wrong shape the error, naming its line and its path of keys
// and indices ("line 14: sections[2].contents: expected a sequence, got a scalar").
//
// A hostile text cannot make it use unbounded memory or stack: every value it visits is charged
// against a budget (aliases let a small text name the same large value many times over), and
// free-form values nest only so deep (an alias may even name the value it sits in).
//
// A record type plugs in with an overload found by argument-dependent lookup:
//
//   void DecodeYaml(YamlDecoder& d, const YAML::Node& n, Part& v) {
//     d.Record(n, v, [&](YamlFields& f) { f("form", v.form); f("prompt", v.prompt); });
//   }
//
// Not shared between threads.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ruleset/content_schema.h"

namespace vq::ruleset {

class YamlDecoder;

// Offers one mapping entry to the fields of a record; the field named by the entry's key decodes it.
class YamlFields {
 public:
  template <class T>
  void operator()(std::string_view name, T& out);

 private:
  friend class YamlDecoder;
  YamlFields(YamlDecoder& d, std::string_view key, const YAML::Node& value)
      : d_(d), key_(key), value_(value) {}
  YamlDecoder& d_;
  std::string_view key_;
  const YAML::Node& value_;
};

class YamlDecoder {
 public:
  // Every value visited costs its scalar's bytes plus a fixed overhead, up to `budget` bytes.
  explicit YamlDecoder(size_t budget) : budget_(budget) {}

  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }

  void Value(const YAML::Node& n, std::string& out);
  void Value(const YAML::Node& n, bool& out);
  void Value(const YAML::Node& n, int64_t& out);
  void Value(const YAML::Node& n, YamlValue& out);
  template <class T>
  void Value(const YAML::Node& n, std::vector<T>& out);
  template <class T>
  void Value(const YAML::Node& n, std::optional<T>& out);
  template <class T>
  void Value(const YAML::Node& n, std::map<std::string, T>& out);
  template <class T>
  void Value(const YAML::Node& n, T& out);  // a record, through its DecodeYaml

  // For DecodeYaml: resets `out`, then hands each entry of the mapping `n` to `fields`. Null is
  // an empty record; any other kind of value is an error.
  template <class T, class Fields>
  void Record(const YAML::Node& n, T& out, const Fields& fields);

  // Records that `n` is not the `want` ("a string", "a sequence") the path needs.
  void Mismatch(const YAML::Node& n, std::string_view want);

 private:
  friend class YamlFields;
  class Step {
   public:
    Step(YamlDecoder& d, std::string_view key);
    Step(YamlDecoder& d, size_t index);
    ~Step() { d_.path_.resize(size_); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    YamlDecoder& d_;
    size_t size_;
  };

  // Charges a visit of `n`; false (with the error set) once the budget is spent.
  bool Charge(const YAML::Node& n);
  // Whether `n` is a mapping (true), null (false), or something else (false, error set).
  bool BeginMapping(const YAML::Node& n);
  // The keys of a mapping as text; an error for a key that is not a scalar or comes twice.
  std::vector<std::string> Keys(const YAML::Node& n);
  void Fail(const YAML::Node& n, std::string message);

  size_t budget_;
  int depth_ = 0;
  std::string path_;
  Error error_;
};

// ---- Template definitions ----

template <class T>
void YamlFields::operator()(std::string_view name, T& out) {
  if (key_ != name || !d_.ok()) return;
  YamlDecoder::Step step(d_, name);
  d_.Value(value_, out);
}

template <class T>
void YamlDecoder::Value(const YAML::Node& n, std::vector<T>& out) {
  out.clear();
  if (!Charge(n) || n.IsNull()) return;
  if (!n.IsSequence()) return Mismatch(n, "a sequence");
  out.resize(n.size());
  for (size_t i = 0; i < out.size() && ok(); ++i) {
    Step step(*this, i);
    Value(n[i], out[i]);
  }
}

template <class T>
void YamlDecoder::Value(const YAML::Node& n, std::optional<T>& out) {
  out.reset();
  if (!ok() || n.IsNull()) return;
  Value(n, out.emplace());
}

template <class T>
void YamlDecoder::Value(const YAML::Node& n, std::map<std::string, T>& out) {
  out.clear();
  if (!Charge(n) || !BeginMapping(n)) return;
  std::vector<std::string> keys = Keys(n);
  size_t i = 0;
  for (auto it = n.begin(); it != n.end() && i < keys.size() && ok(); ++it, ++i) {
    const YAML::Node value = it->second;
    Step step(*this, keys[i]);
    Value(value, out[keys[i]]);
  }
}

template <class T>
void YamlDecoder::Value(const YAML::Node& n, T& out) {
  if (!ok()) return;
  DecodeYaml(*this, n, out);
}

template <class T, class Fields>
void YamlDecoder::Record(const YAML::Node& n, T& out, const Fields& fields) {
  out = T{};
  if (!Charge(n) || !BeginMapping(n)) return;
  std::vector<std::string> keys = Keys(n);
  size_t i = 0;
  for (auto it = n.begin(); it != n.end() && i < keys.size() && ok(); ++it, ++i) {
    const YAML::Node value = it->second;  // a handle: the iterator hands out temporaries
    YamlFields f(*this, keys[i], value);
    fields(f);
  }
}

}  // namespace vq::ruleset
