/*
 * Implements the key lookup, path tracking and basic value decoding behind the JSON walk. Each
 * Value overload here resets its output, returns early on a stored error or a null, and checks the
 * type before reading. Step objects extend the shared path while a nested value is decoded, which
 * is where Mismatch gets its location.
 */
#include "base/json_decode.h"

#include <limits>

#include <fmt/format.h>

#include "base/unicode.h"

namespace vq {

const Json* FindJsonKey(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  // Holds the first folded match while the scan goes on, since the exact spelling may still
  // follow.
  const Json* folded = nullptr;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == key) return &it.value();
    if (folded == nullptr && EqualFold(it.key(), key)) folded = &it.value();
  }
  return folded;
}

// The length is saved before anything is appended and the destructor cuts back to it, so steps
// must end in reverse order, as nested scopes do.
JsonDecoder::Step::Step(JsonDecoder& d, std::string_view key) : d_(d), size_(d.path_.size()) {
  if (!d_.path_.empty()) d_.path_ += '.';
  d_.path_ += key;
}

JsonDecoder::Step::Step(JsonDecoder& d, std::size_t index) : d_(d), size_(d.path_.size()) {
  fmt::format_to(std::back_inserter(d_.path_), "[{}]", index);
}

void JsonDecoder::Mismatch(std::string_view want, const Json& got) {
  if (!ok()) return;
  std::string message = fmt::format("expected {}, got {}", want, got.type_name());
  error_ = Error::New(path_.empty() ? message : fmt::format("{}: {}", path_, message));
}

void JsonDecoder::Value(const Json& j, std::string& out) {
  out.clear();
  if (!ok() || j.is_null()) return;
  if (!j.is_string()) return Mismatch("string", j);
  out = j.get_ref<const std::string&>();
}

void JsonDecoder::Value(const Json& j, int64_t& out) {
  out = 0;
  if (!ok() || j.is_null()) return;
  // Tested first because the library counts unsigned values as integers too, and converting
  // 9223372036854775808 to int64_t would not keep its value.
  if (j.is_number_unsigned()) {
    auto value = j.get<uint64_t>();
    if (value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return Mismatch("64-bit integer", j);
    }
    out = static_cast<int64_t>(value);
    return;
  }
  if (!j.is_number_integer()) return Mismatch("integer", j);
  out = j.get<int64_t>();
}

void JsonDecoder::Value(const Json& j, bool& out) {
  out = false;
  if (!ok() || j.is_null()) return;
  if (!j.is_boolean()) return Mismatch("boolean", j);
  out = j.get<bool>();
}

void JsonDecoder::Value(const Json& j, std::map<std::string, std::string>& out) {
  out.clear();
  if (!ok() || j.is_null()) return;
  if (!j.is_object()) return Mismatch("object", j);
  for (auto it = j.begin(); it != j.end() && ok(); ++it) {
    Step step(*this, it.key());
    // Indexing creates the entry before its value is decoded, so a null value still leaves its
    // key, with an empty string.
    Value(it.value(), out[it.key()]);
  }
}

}  // namespace vq
