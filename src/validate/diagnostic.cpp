/*
 * Renders severities and findings as text, leaving out the parts a finding does not have.
 */
#include "validate/diagnostic.h"

#include <fmt/format.h>

namespace vq::validate {

std::string_view String(Severity severity) {
  switch (severity) {
    case SeverityError:
      return "error";
    case SeverityWarning:
      return "warning";
  }
  return "unknown";
}

std::string Diagnostic::String() const {
  // Zero and negative lines both print the file alone.
  std::string location = Line > 0 ? fmt::format("{}:{}", File, Line) : File;
  // The qualifier is needed: inside the member String, the plain name would find the member
  // itself.
  std::string out = fmt::format("{}: {}: {}", location, validate::String(Severity), Message);
  if (AutoFixable) out += " (auto-fixable: run with --fix)";
  if (!Suggestion.empty()) out += "\n  suggestion: " + Suggestion;
  return out;
}

}  // namespace vq::validate
