// JSON text written and read straight from and into records, without a document in between, for
// bodies large enough that the document costs more than the work (a sync diff of 100,000 files).
//
//   - JsonTextWriter appends compact JSON, byte for byte what Marshal writes for the same values
//     (HtmlEscape::kNo): the same escapes, and a string that is not valid UTF-8 is handed to the
//     document writer so its replacement characters are the same too.
//   - JsonTextReader is a pull reader that accepts only what it is sure of: keys spelled exactly
//     and given once, strings of valid UTF-8, integers without fraction or exponent that fit in
//     64 bits, values of the expected type or null. On anything else it gives up (returns false)
//     and the caller hands the text to the general decoder of base/json_decode.h, which has the
//     last word: the two agree on every text this reader accepts (unknown keys are skipped
//     unless one of them is a field's name in another letter case, which the general decoder
//     would take for the field).
//
// Records plug in through base/json_fields.h; callers use EncodeJsonText and DecodeJsonText.
// One writer or reader is used by one thread; the free functions are pure and thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_decode.h"
#include "base/result.h"

namespace vq {

class JsonTextWriter {
 public:
  explicit JsonTextWriter(std::string& out) : out_(out) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The next member's key; its value follows.
  void Key(std::string_view key);

  void Value(std::string_view text);
  void Value(const std::string& text) { Value(std::string_view(text)); }
  void Value(int64_t number);
  void Value(bool flag);
  void Null();
  // A value encoded already (by another writer), put in as it stands.
  void Raw(std::string_view json);
  void Value(const std::map<std::string, std::string>& map);
  template <class T>
  void Value(const std::vector<T>& list);
  template <class T>
  void Value(const std::optional<T>& value);
  template <class T>
  void Value(const T& record);  // through its WriteJsonText

 private:
  void Separate();
  std::string& out_;
  bool need_comma_ = false;
};

// A list whose elements were encoded one by one as they were produced (a large list that is
// never held as records): fill `items` through a JsonTextWriter of its own, one Value per
// element. It is written as a list, or as null when it has none, as an empty list field is.
struct EncodedJsonList {
  std::string items;
};
void WriteJsonText(JsonTextWriter& w, const EncodedJsonList& list);

class JsonTextReader {
 public:
  explicit JsonTextReader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Each reads one value into `out` (null gives the zero value) and returns false to give up.
  bool Value(std::string& out);
  bool Value(int64_t& out);
  bool Value(bool& out);
  bool Value(std::map<std::string, std::string>& out);
  template <class T>
  bool Value(std::vector<T>& out);
  template <class T>
  bool Value(std::optional<T>& out);
  template <class T>
  bool Value(T& record);  // through its ReadJsonText

  // For ReadJsonText: reads an object whose members named in `keys` (at most 32) are read by
  // `field(index)`; other members are skipped. Null is an empty object. Gives up on a key given
  // twice and on a key that equals one of `keys` only in letter case.
  template <class Field>
  bool Members(const std::string_view* keys, size_t count, Field field);

  // Whether only white space is left.
  bool AtEnd();

  // Hands each element of the lists of T read from here on to `sink`, one at a time, instead of
  // keeping it: those lists stay empty. The sink returns false to give up. Null takes the sink
  // away. For a list of many records, of which the caller keeps a compact form.
  template <class T>
  void StreamElements(const std::function<bool(T&)>* sink) {
    sink_ = sink;
    sink_type_ = sink != nullptr ? &kTypeTag<T> : nullptr;
  }

 private:
  void Space();
  bool TakeNull();  // consumes a null when one is next
  bool Literal(std::string_view word);
  bool Key(std::string_view& key);  // a member's key and its ':'
  bool String(std::string& out);
  bool SkipValue(int depth);
  bool SkipNumber();
  template <class Item>
  bool Elements(Item item);  // '[' item* ']', items separated by ','
  // The index in `keys` of a member's key, -1 for a key to skip, -2 to give up (a key given
  // twice, or one that equals a field's name only in letter case).
  int FieldIndex(std::string_view key, const std::string_view* keys, size_t count, uint32_t& seen);

  template <class T>
  static constexpr char kTypeTag = 0;

  const char* p_;
  const char* end_;
  std::string scratch_;  // a key that held escapes
  const void* sink_ = nullptr;       // the std::function<bool(T&)> of StreamElements
  const void* sink_type_ = nullptr;  // &kTypeTag<T>
};

// The record as compact JSON text, the same as Marshal(Json(record)). `size_hint` is room
// reserved for the text: a large body written into one buffer is not copied as it grows.
template <class T>
std::string EncodeJsonText(const T& record, size_t size_hint = 0) {
  std::string out;
  out.reserve(size_hint);
  JsonTextWriter writer(out);
  writer.Value(record);
  return out;
}

// The record in `text`: read straight into it when the reader is sure, else by the general
// decoder (ParseJsonAs), whose errors are the ones reported.
template <class T>
Result<T> DecodeJsonText(std::string_view text) {
  T out{};
  JsonTextReader reader(text);
  if (reader.Value(out) && reader.AtEnd()) return out;
  return ParseJsonAs<T>(text);
}

// ---- Template definitions ----

template <class T>
void JsonTextWriter::Value(const std::vector<T>& list) {
  BeginArray();
  for (const T& item : list) Value(item);
  EndArray();
}

template <class T>
void JsonTextWriter::Value(const std::optional<T>& value) {
  if (value) {
    Value(*value);
  } else {
    Null();
  }
}

template <class T>
void JsonTextWriter::Value(const T& record) {
  WriteJsonText(*this, record);
}

template <class Item>
bool JsonTextReader::Elements(Item item) {
  if (p_ == end_ || *p_ != '[') return false;
  ++p_;
  Space();
  if (p_ != end_ && *p_ == ']') {
    ++p_;
    return true;
  }
  for (;;) {
    if (!item()) return false;
    Space();
    if (p_ == end_) return false;
    if (*p_ == ']') {
      ++p_;
      return true;
    }
    if (*p_ != ',') return false;
    ++p_;
  }
}

template <class T>
bool JsonTextReader::Value(std::vector<T>& out) {
  out.clear();
  Space();
  if (TakeNull()) return true;
  if (sink_type_ == &kTypeTag<T>) {
    const auto& sink = *static_cast<const std::function<bool(T&)>*>(sink_);
    T item{};
    return Elements([&] { return Value(item) && sink(item); });
  }
  return Elements([&] { return Value(out.emplace_back()); });
}

template <class T>
bool JsonTextReader::Value(std::optional<T>& out) {
  out.reset();
  Space();
  if (TakeNull()) return true;
  return Value(out.emplace());
}

template <class T>
bool JsonTextReader::Value(T& record) {
  return ReadJsonText(*this, record);
}

template <class Field>
bool JsonTextReader::Members(const std::string_view* keys, size_t count, Field field) {
  Space();
  if (TakeNull()) return true;
  if (p_ == end_ || *p_ != '{' || count > 32) return false;
  ++p_;
  Space();
  if (p_ != end_ && *p_ == '}') {
    ++p_;
    return true;
  }
  uint32_t seen = 0;
  for (;;) {
    std::string_view key;
    if (!Key(key)) return false;
    int index = FieldIndex(key, keys, count, seen);
    if (index == -2) return false;
    if (!(index >= 0 ? field(static_cast<size_t>(index)) : SkipValue(0))) return false;
    Space();
    if (p_ == end_) return false;
    if (*p_ == '}') {
      ++p_;
      return true;
    }
    if (*p_ != ',') return false;
    ++p_;
    Space();
  }
}

}  // namespace vq
