#include "config/json_file.h"

#include <fmt/format.h>

#include "base/unicode.h"
#include "platform/fs.h"
#include "platform/path.h"

namespace vq::config {

const char* JsonTypeName(const Json& value) {
  if (value.is_object()) return "object";
  if (value.is_array()) return "array";
  if (value.is_string()) return "string";
  if (value.is_boolean()) return "bool";
  if (value.is_number()) return "number";
  return "null";
}

namespace {

Error TypeError(const Json& value, std::string_view record, std::string_view key, std::string_view want) {
  return Errorf("json: cannot unmarshal {} into field {}.{} of type {}", JsonTypeName(value), record, key,
                want);
}

const Json* FindKey(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto exact = object.find(std::string(key));
  if (exact != object.end()) return &exact.value();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (EqualFold(it.key(), key)) return &it.value();
  }
  return nullptr;
}

}  // namespace

Result<std::string> StringField(const Json& object, std::string_view record, std::string_view key) {
  const Json* value = FindKey(object, key);
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) return TypeError(*value, record, key, "string");
  return value->get<std::string>();
}

Result<std::vector<std::string>> StringListField(const Json& object, std::string_view record,
                                                 std::string_view key) {
  const Json* value = FindKey(object, key);
  std::vector<std::string> out;
  if (value == nullptr || value->is_null()) return out;
  if (!value->is_array()) return TypeError(*value, record, key, "[]string");
  for (const Json& item : *value) {
    if (item.is_null()) {
      out.emplace_back();
      continue;
    }
    if (!item.is_string()) return TypeError(item, record, key, "string");
    out.push_back(item.get<std::string>());
  }
  return out;
}

Error ExpectObject(const Json& doc, std::string_view record) {
  if (doc.is_object() || doc.is_null()) return Error();
  return Errorf("json: cannot unmarshal {} into {}", JsonTypeName(doc), record);
}

Error WriteJsonFile(const std::string& path, const Json& doc) {
  auto& fs = platform::FileSystem::Default();
  VQ_TRY(fs.MkdirAll(filepath::Dir(path), 0700));
  VQ_TRY(fs.WriteFile(path, MarshalIndent(doc, HtmlEscape::kYes), 0600));
  // The file may have existed with a wider mode; credentials must stay private.
  return fs.Chmod(path, 0600);
}

}  // namespace vq::config
