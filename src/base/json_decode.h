// Lenient decoding of JSON records, the one way the system reads its JSON files and bodies:
//   - a field is found by key, the exact spelling first, else a key equal to it under Unicode
//     case folding ("APIKEY" fills apiKey when there is no "apiKey");
//   - unknown keys are ignored; absent and null values give zero values;
//   - a value of the wrong type is an error naming where it was, as a path of keys and indices
//     from the document's top: "files[2].size: expected integer, got string".
//
// A record type plugs in with a function found by argument-dependent lookup, declared beside it:
//
//   void DecodeRecord(JsonDecoder& in, const Json& j, FileEntry& v) {
//     if (!in.BeginRecord(j, v)) return;
//     in.Field(j, "path", v.Path);
//     in.Field(j, "size", v.Size);
//   }
//
// and is decoded with DecodeJson<FileEntry>(json) or ParseJsonAs<FileEntry>(text). Lists
// (std::vector), optional values (std::optional, absent and null give nothing), string maps,
// strings, 64-bit integers and booleans are handled here. No exceptions escape.
//
// A JsonDecoder is used by one thread at a time; the free functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace vq {

// The value under `key` in `object`: the exact spelling when present, else the first key equal
// to it under case folding; nullptr when there is none or `object` is not an object.
const Json* FindJsonKey(const Json& object, std::string_view key);

// Walks one document, keeping the path it is at for error messages. The first error stops the
// walk: every later call does nothing.
class JsonDecoder {
 public:
  bool ok() const { return error_.ok(); }
  const Error& error() const { return error_; }

  // Decodes `j` into `out`; null gives the zero value.
  void Value(const Json& j, std::string& out);
  void Value(const Json& j, int64_t& out);
  void Value(const Json& j, bool& out);
  void Value(const Json& j, std::map<std::string, std::string>& out);
  template <class T>
  void Value(const Json& j, std::vector<T>& out);
  template <class T>
  void Value(const Json& j, std::optional<T>& out);
  template <class T>
  void Value(const Json& j, T& out);  // a record, through its DecodeRecord

  // For DecodeRecord: resets `out` to its zero value and says whether `j` has fields to read.
  // Null is an empty record; anything else that is not an object is an error.
  template <class T>
  bool BeginRecord(const Json& j, T& out);

  // For DecodeRecord: decodes the field `key` of the object `j` into `out`, which an absent key
  // leaves as it is.
  template <class T>
  void Field(const Json& j, std::string_view key, T& out);

  // Records a type mismatch at the current path.
  void Mismatch(std::string_view want, const Json& got);

 private:
  // Appends ".key" (or "key" at the top) or "[i]" to the path for the life of the scope.
  class Step {
   public:
    Step(JsonDecoder& d, std::string_view key);
    Step(JsonDecoder& d, std::size_t index);
    ~Step() { d_.path_.resize(size_); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    JsonDecoder& d_;
    std::size_t size_;
  };

  std::string path_;
  Error error_;
};

// Decodes a parsed document into a T: the first type mismatch is the error.
template <class T>
Result<T> DecodeJson(const Json& j) {
  T out{};
  JsonDecoder in;
  in.Value(j, out);
  if (!in.ok()) return in.error();
  return out;
}

// Parses `text` and decodes it into a T: invalid JSON or a type mismatch is the error.
template <class T>
Result<T> ParseJsonAs(std::string_view text) {
  VQ_ASSIGN_OR_RETURN(Json j, ParseJson(text));
  return DecodeJson<T>(j);
}

// ---- Template definitions ----

template <class T>
void JsonDecoder::Value(const Json& j, std::vector<T>& out) {
  out.clear();
  if (!ok() || j.is_null()) return;
  if (!j.is_array()) return Mismatch("array", j);
  out.resize(j.size());
  for (std::size_t i = 0; i < j.size() && ok(); ++i) {
    Step step(*this, i);
    Value(j[i], out[i]);
  }
}

template <class T>
void JsonDecoder::Value(const Json& j, std::optional<T>& out) {
  out.reset();
  if (!ok() || j.is_null()) return;
  Value(j, out.emplace());
}

template <class T>
void JsonDecoder::Value(const Json& j, T& out) {
  if (!ok()) return;
  DecodeRecord(*this, j, out);
}

template <class T>
bool JsonDecoder::BeginRecord(const Json& j, T& out) {
  out = T{};
  if (!ok() || j.is_null()) return false;
  if (!j.is_object()) {
    Mismatch("object", j);
    return false;
  }
  return true;
}

template <class T>
void JsonDecoder::Field(const Json& j, std::string_view key, T& out) {
  if (!ok()) return;
  const Json* value = FindJsonKey(j, key);
  if (value == nullptr) return;
  Step step(*this, key);
  Value(*value, out);
}

}  // namespace vq
