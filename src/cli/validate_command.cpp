/*
 * Checks a project, a folder or a file and turns the findings into printed lines and an exit
 * status. RunValidate first makes the ruleset available and loads its schemas and names, then
 * resolves the optional path, repairs links if asked and validates last, so the findings describe
 * the repaired text. Repairs reach the disk through replaceDocumentIfUnchanged, which gives way to
 * an edit made in the meantime. Findings become status 0 or 1, while an error result is kept for
 * trouble that stops the run itself.
 */
#include "cli/validate_command.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "config/config.h"
#include "platform/path.h"
#include "project/root.h"
#include "fetch/ruleset_fetch.h"
#include "ruleset/ruleset_cache.h"
#include "ruleset/schema_registry.h"
#include "fsutil/atomic_write.h"
#include "validate/card_layouts.h"
#include "validate/link_check.h"
#include "validate/portability.h"
#include "validate/project_validation.h"
#include "validate/wikilink_fix.h"

namespace vq::cli {

namespace {

using validate::Diagnostic;

// The path argument resolved against the working directory, and what it is.
struct Target {
  std::string path;  // absolute
  std::string root;  // the project it belongs to
  bool isDir = false;
};

// A relative arg is taken from wd. The path must exist, and the error names arg as it was typed,
// not the joined path.
Result<Target> resolveTarget(const std::string& wd, const std::string& arg) {
  Target t;
  t.path = filepath::IsAbs(arg) ? filepath::Clean(arg) : filepath::Join(wd, arg);
  Result<platform::FileInfo> info = platform::FileSystem::Default().Stat(t.path);
  if (!info.ok())
    return Error::Wrapping(info.error(), fmt::format("cannot access {}: {}", arg, info.error()));
  t.isDir = info->is_dir();
  t.root = project::FindRoot(t.path);
  // Without a project above it, a file is checked as part of its own folder, not as a root.
  if (!t.isDir && t.root == t.path) t.root = filepath::Dir(t.path);
  return t;
}

// Prints the repairs; false when there was nothing to repair.
bool printFixes(const validate::FixResult& fixed, std::ostream& out) {
  // Failures alone still count as something to report, so true comes back and the caller goes on
  // to validate.
  if (fixed.Fixes.empty() && fixed.Failures.empty()) {
    out << "Nothing to fix.\n";
    return false;
  }
  for (const validate::Fix& fix : fixed.Fixes) out << fix.String() << "\n";
  for (const validate::FixFailure& failure : fixed.Failures) out << failure.String() << "\n";
  out << "\n";
  return true;
}

void append(std::vector<Diagnostic>& to, std::vector<Diagnostic> more) {
  to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// Prints the findings and returns the exit status they give.
int report(const std::vector<Diagnostic>& findings, Strictness strictness, std::ostream& out) {
  if (findings.empty()) {
    out << "All files valid.\n";
    return 0;
  }
  bool fails = false;
  int fixable = 0;
  for (const Diagnostic& d : findings) {
    out << d.String() << "\n";
    // An error fails the run in either mode, a warning only with kWarningsFail; a finding of
    // another severity is printed without touching the status.
    fails = fails || d.Severity == validate::SeverityError ||
            (strictness == Strictness::kWarningsFail && d.Severity == validate::SeverityWarning);
    fixable += d.AutoFixable ? 1 : 0;
  }
  out << "\n";
  if (fixable == 1) out << "(1 finding is auto-fixable — re-run with --fix)\n";
  if (fixable > 1) out << fmt::format("({} findings are auto-fixable — re-run with --fix)\n", fixable);
  return fails ? 1 : 0;
}

}  // namespace

Error replaceDocumentIfUnchanged(const std::string& path, std::string_view before, std::string_view after,
                                 platform::FileSystem& fs) {
  // The new text goes to a temporary file first. A return before Commit leaves path as it was.
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<fsutil::AtomicFile> file, fsutil::AtomicFile::Create(path, fs));
  VQ_TRY(file->Append(after));
  // Compared as late as possible: only the rename itself stands between this look and the
  // replacement, so an edit saved meanwhile is left in place rather than overwritten.
  Result<std::string> now = fs.ReadFile(path);
  if (!now.ok()) return Error::Wrap(now.error(), "rereading " + path);
  // Compared whole with the text the repair was worked out from, since writing the repair over a
  // newer edit would lose that edit.
  if (*now != before) return validate::ErrDocumentChanged();
  return file->Commit(0644);
}

Result<int> RunValidate(const std::string& wd, const std::vector<std::string>& args, Strictness strictness,
                        FixMode fixMode, std::ostream& out, std::ostream& err) {
  // A config that cannot be loaded does not end the command; the default ruleset and the default
  // address stand in.
  Result<config::Config> cfg = config::Load();
  const std::string ruleset = cfg.ok() ? cfg->EffectiveRuleset() : std::string(config::kDefaultRuleset);
  const std::string apiURL = cfg.ok() ? cfg->APIURL() : config::APIURLForEnv("");
  // The ruleset has to be in place before its schemas load. Only unavailability gets the friendly
  // message and status 1; another failure goes back as an error.
  if (Error ensured = fetch::Ensure(ruleset, apiURL); !ensured.ok()) {
    if (!ensured.Is(ruleset::ErrUnavailable())) return Error::Wrap(ensured, "preparing ruleset");
    err << fmt::format("Validation needs the {} ruleset, which hasn't been downloaded yet.\n", Quote(ruleset))
        << "Connect to the internet once and re-run `vq validate` to enable it.\n";
    return 1;
  }
  std::string root = project::FindRoot(wd);
  if (Error loaded = ruleset::InitSchemas(ruleset, root); !loaded.ok())
    return Error::Wrap(loaded, "loading schemas");
  (void)fetch::EnsureNames(ruleset,
                             apiURL);  // a stale or missing names list only loosens the wikilink check
  validate::SetSourcebookNames(ruleset::ReadNames(ruleset));

  std::optional<Target> target;
  if (!args.empty()) {
    VQ_ASSIGN_OR_RETURN(target, resolveTarget(wd, args[0]));
    root = target->root;
  }
  int status = 0;
  if (fixMode == FixMode::kFix) {
    // The lambda lets the default file system argument apply; a function passed directly as a
    // three-argument callback would not carry its default.
    auto write = [](const std::string& path, std::string_view before, std::string_view after) {
      return replaceDocumentIfUnchanged(path, before, after);
    };
    validate::FixResult fixed = !target         ? validate::FixProject(root, write)
                                : target->isDir ? validate::FixDir(root, target->path, write)
                                                : validate::FixFile(root, target->path, write);
    if (!printFixes(fixed, out)) return 0;
    // Held until the end: a failed repair makes the result 1 even when validation finds nothing,
    // as max(1, 0) is 1.
    status = fixed.Failures.empty() ? 0 : 1;
  }

  // Card layouts are checked for the root even when a single file was named, and their findings
  // are printed first.
  std::vector<Diagnostic> findings = validate::ValidateCardLayouts(root);
  if (!target) {
    append(findings, validate::ValidateProject(root));
    append(findings, validate::CheckPortability(root, root));
  } else {
    append(findings, target->isDir ? validate::ValidateDir(root, target->path)
                                   : validate::ValidateFile(root, target->path));
    append(findings, validate::CheckPortability(root, target->path));
  }
  return std::max(status, report(findings, strictness, out));
}

}  // namespace vq::cli
