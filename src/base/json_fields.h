// A JSON record described once, by the list of its fields, from which both its writer (to_json)
// and its lenient reader (DecodeRecord, see base/json_decode.h) are made:
//
//   VQ_JSON_FIELDS(FileEntry,
//                  Field("path", &FileEntry::Path),
//                  Field("mtime", &FileEntry::Mtime, kOmitEmpty),
//                  Field("files", &FileEntry::Parts, kEmptyAsArray))
//
// The writer puts the keys in the listed order. A field is written as it stands, except:
//   - a list with no elements is written as null, or as [] when marked kEmptyAsArray;
//   - an absent optional value is written as null;
//   - a field marked kOmitEmpty is left out when it holds "", 0, false, no elements or no value
//     (an optional holding "" or 0 is still written).
// The reader visits the same keys in the same order with JsonDecoder::Field.
//
// Use the macro in a .cpp file, in the namespace of the record, for records whose to_json and
// DecodeRecord the header declares: the templates here then stay out of every file that only
// includes the header. VQ_JSON_TEXT_FIELDS also defines the record's WriteJsonText and
// ReadJsonText (base/json_text.h) from the same list, for records that travel in large bodies.
// Pure functions; thread-safe.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/json_decode.h"
#include "base/json_text.h"

namespace vq {

// How a field is written; see the top of this file.
struct AsItStands {};
struct OmitEmpty {};
struct EmptyAsArray {};
inline constexpr OmitEmpty kOmitEmpty{};
inline constexpr EmptyAsArray kEmptyAsArray{};

template <class Record, class Member, class Rule>
struct JsonFieldSpec {
  const char* key;
  Member Record::*member;
};

template <class Record, class Member, class Rule = AsItStands>
constexpr JsonFieldSpec<Record, Member, Rule> Field(const char* key, Member Record::*member, Rule = {}) {
  return {key, member};
}

namespace json_fields_internal {

template <class T>
inline constexpr bool kIsList = false;
template <class T>
inline constexpr bool kIsList<std::vector<T>> = true;

template <class T>
inline constexpr bool kIsOptional = false;
template <class T>
inline constexpr bool kIsOptional<std::optional<T>> = true;

template <class T>
bool IsEmpty(const T& value) {
  if constexpr (kIsOptional<T>) {
    return !value.has_value();
  } else if constexpr (std::is_same_v<T, bool>) {
    return !value;
  } else if constexpr (std::is_integral_v<T>) {
    return value == 0;
  } else {
    static_assert(
        kIsList<T> || std::is_same_v<T, std::string> || std::is_same_v<T, std::map<std::string, std::string>>,
        "kOmitEmpty applies to strings, numbers, booleans, lists, maps and optionals");
    return value.empty();
  }
}

// Templated on the value's type and rule only, so records that share them share the code.
template <class Member, class Rule>
void Write(Json& j, const char* key, const Member& value) {
  if constexpr (std::is_same_v<Rule, OmitEmpty>) {
    if (IsEmpty(value)) return;
  }
  if constexpr (std::is_same_v<Rule, EmptyAsArray>) {
    static_assert(kIsList<Member>, "kEmptyAsArray applies to lists");
  }
  if constexpr (kIsOptional<Member>) {
    j[key] = value ? Json(*value) : Json(nullptr);
  } else if constexpr (kIsList<Member>) {
    if (!value.empty()) {
      j[key] = value;
    } else if constexpr (std::is_same_v<Rule, EmptyAsArray>) {
      j[key] = Json::array();
    } else {
      j[key] = nullptr;
    }
  } else {
    j[key] = value;
  }
}

template <class Record, class Member, class Rule>
void WriteField(Json& j, const Record& record, const JsonFieldSpec<Record, Member, Rule>& field) {
  Write<Member, Rule>(j, field.key, record.*field.member);
}

// The same rules as Write, as text.
template <class Member, class Rule>
void WriteText(JsonTextWriter& w, const char* key, const Member& value) {
  if constexpr (std::is_same_v<Rule, OmitEmpty>) {
    if (IsEmpty(value)) return;
  }
  w.Key(key);
  if constexpr (kIsList<Member>) {
    if (value.empty()) {
      if constexpr (std::is_same_v<Rule, EmptyAsArray>) {
        w.BeginArray();
        w.EndArray();
      } else {
        w.Null();
      }
      return;
    }
  }
  w.Value(value);
}

template <class Record, class Member, class Rule>
void WriteFieldText(JsonTextWriter& w, const Record& record,
                    const JsonFieldSpec<Record, Member, Rule>& field) {
  WriteText<Member, Rule>(w, field.key, record.*field.member);
}

}  // namespace json_fields_internal

template <class Record, class... Specs>
void WriteJsonFields(Json& j, const Record& record, const Specs&... fields) {
  j = Json::object();
  (json_fields_internal::WriteField(j, record, fields), ...);
}

template <class Record, class... Specs>
void ReadJsonFields(JsonDecoder& in, const Json& j, Record& record, const Specs&... fields) {
  if (!in.BeginRecord(j, record)) return;
  (in.Field(j, fields.key, record.*fields.member), ...);
}

template <class Record, class... Specs>
void WriteJsonFieldsText(JsonTextWriter& w, const Record& record, const Specs&... fields) {
  w.BeginObject();
  (json_fields_internal::WriteFieldText(w, record, fields), ...);
  w.EndObject();
}

template <class Record, class... Specs>
bool ReadJsonFieldsText(JsonTextReader& in, Record& record, const Specs&... fields) {
  record = Record{};
  const std::string_view keys[] = {fields.key...};
  return in.Members(keys, sizeof...(Specs), [&](size_t index) {
    size_t i = 0;
    bool ok = false;
    (void)((i++ == index && (ok = in.Value(record.*fields.member), true)) || ...);
    return ok;
  });
}

}  // namespace vq

// Defines to_json and DecodeRecord of `Record` from its fields, each a Field(...).
#define VQ_JSON_FIELDS(Record, ...)                                                          \
  void to_json(::vq::Json& j, const Record& v) { ::vq::WriteJsonFields(j, v, __VA_ARGS__); } \
  void DecodeRecord(::vq::JsonDecoder& in, const ::vq::Json& j, Record& v) {                 \
    ::vq::ReadJsonFields(in, j, v, __VA_ARGS__);                                             \
  }

// VQ_JSON_FIELDS, and the record's WriteJsonText and ReadJsonText from the same fields.
#define VQ_JSON_TEXT_FIELDS(Record, ...)                         \
  VQ_JSON_FIELDS(Record, __VA_ARGS__)                            \
  void WriteJsonText(::vq::JsonTextWriter& w, const Record& v) { \
    ::vq::WriteJsonFieldsText(w, v, __VA_ARGS__);                \
  }                                                              \
  bool ReadJsonText(::vq::JsonTextReader& in, Record& v) {       \
    return ::vq::ReadJsonFieldsText(in, v, __VA_ARGS__);         \
  }
