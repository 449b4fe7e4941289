/*
 * Decides which kind of value an unquoted YAML scalar stands for, by its spelling alone.
 * ResolvePlainScalar tries null, boolean, integer and float in turn and falls back to string; the
 * decoder uses it to set a value's kind and the writer to see which strings need quotes.
 */
#include "ruleset/yaml_scalar.h"

#include <array>

namespace vq::ruleset {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

template <class Pred>
bool AllOf(std::string_view s, Pred pred) {
  // Refusing empty text keeps a bare "0x" or "-" from counting as an integer.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool IsInt(std::string_view s) {
  if (s.starts_with("0x")) return AllOf(s.substr(2), IsHexDigit);
  if (s.starts_with("0o")) return AllOf(s.substr(2), [](char c) { return c >= '0' && c <= '7'; });
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  return AllOf(s, IsDigit);
}

// [-+]? ( . digits | digits ( . digits? )? ) ( [eE] [-+]? digits )?, or the named values.
bool IsFloat(std::string_view s) {
  for (std::string_view named : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (s == named) return true;
  }
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  for (std::string_view named : {".inf", ".Inf", ".INF"}) {
    if (s == named) return true;
  }
  size_t i = 0;
  // Counts digits on both sides of the point, so ".5" and "5." pass but "." does not.
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    size_t start = i;
    while (i < s.size() && IsDigit(s[i])) ++i;
    if (i == start) return false;
  }
  // Leftover text means no number: "1/8" stops at the slash.
  return i == s.size();
}

}  // namespace

YamlValue::Kind ResolvePlainScalar(std::string_view text) {
  using Kind = YamlValue::Kind;
  for (std::string_view null : {"", "~", "null", "Null", "NULL"}) {
    if (text == null) return Kind::kNull;
  }
  for (std::string_view b : {"true", "True", "TRUE", "false", "False", "FALSE"}) {
    if (text == b) return Kind::kBool;
  }
  // Must precede IsFloat, which also accepts plain digits such as "12".
  if (IsInt(text)) return Kind::kInt;
  if (IsFloat(text)) return Kind::kFloat;
  return Kind::kString;
}

bool IsOldYamlBool(std::string_view text) {
  static constexpr std::array<std::string_view, 16> kOld = {
      "y", "Y", "yes", "Yes", "YES", "n", "N", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF"};
  for (std::string_view old : kOld) {
    if (text == old) return true;
  }
  return false;
}

}  // namespace vq::ruleset
