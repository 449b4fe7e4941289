/*
 * Carries out the authoring commands by calling the project functions and reporting progress on
 * `out`. RunInit and RunAddCampaign act on the working directory itself, while RunAddSession and
 * RunUse first look for the project root from there, so they also work from a subfolder. Questions
 * are read from `in` one line at a time: RunInit asks before it replaces a file, and RunAddSession
 * asks for a campaign only when none was given and input is a terminal.
 */
#include "cli/authoring_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/text.h"
#include "base/unicode.h"
#include "config/registry.h"
#include "platform/path.h"
#include "project/root.h"
#include "project/scaffold.h"
#include "project/sessions.h"

namespace vq::cli {

namespace {

// `path` relative to the root, or as it is when it has no relative form.
std::string relToRoot(const std::string& root, const std::string& path) {
  // The result is used in messages only, so falling back to the full path changes nothing but the
  // wording.
  Result<std::string> rel = filepath::Rel(root, path);
  return rel.ok() ? *rel : path;
}

// An answer that begins with "y" in any case says yes; anything else, and end of input, no.
bool answersYes(std::istream& in) {
  std::string line;
  // getline fails only when nothing could be read, so a last line without a newline still counts
  // as an answer.
  if (!std::getline(in, line)) return false;
  return ToLower(TrimSpace(line)).starts_with('y');
}

}  // namespace

Error RunInit(const std::string& wd, std::istream& in, std::ostream& out) {
  fmt::print(out, "Setting up project in current directory ({}).\n", filepath::Base(wd));
  VQ_ASSIGN_OR_RETURN(std::string library, project::Scaffold(wd));
  fmt::print(out, "Created {}/ directories.\n", library);
  for (const project::GeneratedFile& file : project::GeneratedFiles(wd)) {
    if (file.Exists) {
      fmt::print(out, "{} already exists. Overwrite? [y/N] ", file.RelPath);
      // The question does not end in a newline and could stay in the buffer while the read below
      // waits.
      out.flush();
      if (!answersYes(in)) {
        // A refusal skips this file alone and the loop goes on. Once input has ended, the
        // remaining existing files are skipped too, so no file is replaced without a yes.
        fmt::print(out, "Skipped {}.\n", file.RelPath);
        continue;
      }
    }
    // A failed write ends the setup here: the directories and the files written so far stay, and
    // the folder is not registered.
    if (Error e = project::WriteGeneratedFile(wd, file); !e.ok()) {
      return Error::Wrap(e, fmt::format("failed to write {}", file.RelPath));
    }
    // Exists still tells how things stood before the write, which is what picks the right word.
    fmt::print(out, "{} {}.\n", file.Exists ? "Updated" : "Created", file.RelPath);
  }
  // Background sync can pick the project up later; a registry that cannot be written is no
  // reason to fail the scaffold.
  (void)config::RegisterProject(filepath::Base(wd), wd);
  fmt::print(out, "Run `vq sync` to push files to Tomekeep.\n");
  return Error();
}

Error RunAddCampaign(const std::string& wd, const std::string& name, std::ostream& out) {
  VQ_TRY(project::AddCampaign(wd, name));
  fmt::print(out, "Created campaign \"{}\".\n", name);
  return Error();
}

Result<std::string> promptForCampaign(const std::vector<std::string>& campaigns, std::istream& in,
                                      std::ostream& out) {
  fmt::print(out, "Choose a campaign:\n");
  for (std::size_t i = 0; i < campaigns.size(); ++i) fmt::print(out, "  {}) {}\n", i + 1, campaigns[i]);
  fmt::print(out, "Selection [1]: ");
  out.flush();
  std::string line;
  // Ctrl+D is a way out, not a choice of the first campaign.
  if (!std::getline(in, line)) return Error::New("no campaign chosen (end of input)");
  const std::string answer(TrimSpace(line));
  // front() needs a list that is not empty; RunAddSession checks this before it asks.
  if (answer.empty()) return campaigns.front();
  // Numbers are tried before paths. A campaign listed as "2" can therefore be chosen only by its
  // place in the list, and a number out of range fails without being compared with the paths.
  if (std::optional<int64_t> n = ParseInt(answer)) {
    // Checked while the value is still signed: for 0, the index n - 1 would wrap round to a huge
    // number. With two campaigns, 1 and 2 pass and give the indexes 0 and 1.
    if (*n < 1 || *n > static_cast<int64_t>(campaigns.size())) return Errorf("selection {} out of range", *n);
    return campaigns[static_cast<std::size_t>(*n - 1)];
  }
  for (const std::string& c : campaigns) {
    if (c == answer) return c;
  }
  return Errorf("invalid selection {}", Quote(answer));
}

Error RunAddSession(const std::string& wd, const std::string& campaignArg, int64_t number,
                    const std::string& title, StdinKind stdinKind, std::istream& in, std::ostream& out) {
  const std::string root = project::FindRoot(wd);
  std::string campaign = campaignArg;
  if (campaign.empty()) {
    // Piped input gets an error instead of a question, so no line of it is taken for a choice.
    if (stdinKind != StdinKind::kTerminal) {
      return Error::New("campaign name is required (pass as the first argument)");
    }
    VQ_ASSIGN_OR_RETURN(std::vector<std::string> campaigns, project::listCampaigns(root));
    if (campaigns.empty())
      return Errorf("no campaigns found in {} — run `vq add-campaign <name>` first", root);
    VQ_ASSIGN_OR_RETURN(campaign, promptForCampaign(campaigns, in, out));
  }
  VQ_ASSIGN_OR_RETURN(std::string session, project::AddSession(root, campaign, {number, title}));
  fmt::print(out, "Created session at {}.\n", relToRoot(root, session));
  fmt::print(out, "Tip: run \"vq skill describe design-session\" for a guided walkthrough.\n");
  return Error();
}

Error RunUse(const std::string& wd, const std::vector<std::string>& args, const std::string& rename,
             project::UseOverwrite overwrite, std::ostream& out) {
  const std::string root = project::FindRoot(wd);
  // `args` must not be empty, since end() - 1 and back() both rely on a last element. For {a, b,
  // session} the sources are a and b.
  const std::vector<std::string> sources(args.begin(), args.end() - 1);
  // One new name cannot serve several files, as they would compete for the same target.
  if (!rename.empty() && sources.size() > 1)
    return Error::New("--rename can only be used with a single source");
  // The destination is resolved before the loop, so a bad session fails before anything is copied.
  VQ_ASSIGN_OR_RETURN(std::string sessionDir, project::resolveSessionDir(root, wd, args.back()));
  for (const std::string& arg : sources) {
    // Sources are resolved and copied one at a time. If the third of three fails, the first two
    // copies stay in place and have already been reported.
    VQ_ASSIGN_OR_RETURN(std::string source, project::resolveSourcePath(root, wd, arg));
    VQ_ASSIGN_OR_RETURN(std::string target,
                        project::UseFile(root, arg, source, sessionDir, rename, overwrite));
    fmt::print(out, "Copied {} -> {}\n", arg, relToRoot(root, target));
  }
  return Error();
}

}  // namespace vq::cli
