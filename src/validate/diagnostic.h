// Diagnostic: one finding of a check (validation, link check, portability), with its severity and
// its one-line text form. Checks that only report return lists of these and never fail. Plain
// values; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::validate {

enum Severity : int {
  SeverityError = 0,
  SeverityWarning = 1,
};

// "error", "warning", or "unknown" for any other value.
std::string_view String(Severity severity);

struct Diagnostic {
  std::string File;  // relative to the project root in the system's form, or a project-level label
  int Line = 0;      // 1-based; 0 when the finding concerns the whole file
  validate::Severity Severity = SeverityError;
  std::string Message;
  std::string Suggestion;    // may be empty
  bool AutoFixable = false;  // --fix can repair it

  // "file:12: error: message", " (auto-fixable: run with --fix)" when it is, and the suggestion
  // on a second line indented by two blanks.
  std::string String() const;

  bool operator==(const Diagnostic&) const = default;
};

}  // namespace vq::validate
