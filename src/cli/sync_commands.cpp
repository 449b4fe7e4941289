/*
 * Runs the commands that talk to the sync service and prints what they report. sessionClients
 * turns the stored config into a client, and the handlers that contact the service get theirs from
 * it, while RunSyncStatus reads local records only. Sync and clone register the project folder,
 * and the status and delete handlers look folders up in that registry. The remote record written
 * by a clone of a shared project is read again when a sync or delete needs to know that someone
 * else owns it.
 */
#include "cli/sync_commands.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <chrono>
#include <memory>

#include "base/text.h"
#include "base/unicode.h"
#include "cli/progress_line.h"
#include "cli/shared.h"
#include "config/config.h"
#include "config/registry.h"
#include "config/remote.h"
#include "httpx/client.h"
#include "httpx/errors.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "project/root.h"
#include "sync/binding.h"
#include "sync/device_identity.h"
#include "sync/dry_run.h"
#include "sync/local_lock.h"
#include "sync/manifest_cache.h"
#include "sync/pull.h"
#include "sync/regions.h"
#include "sync/run.h"
#include "sync/scan.h"
#include "sync/scope.h"
#include "sync/status_file.h"
#include "sync/watch.h"

namespace vq::cli {

Result<SessionClients> sessionClients() {
  Result<config::Config> cfg = config::Load();
  if (!cfg.ok()) return Error::New(kNotLoggedIn);
  httpx::Client api = httpx::NewClient(apiURLForEnv(cfg->Env), cfg->APIKey);
  // The notifier is set while `api` is still owned here; the next statement moves it into the sync
  // client.
  api.OnRateLimit = httpx::StderrNotifier;
  SessionClients clients{sync::NewClient(std::move(api)), cfg->Env == "dev"};
  clients.sync.Holder = sync::syncHolderLabel();
  return clients;
}

Error RunSync(cmdline::Command& cmd, SyncMode mode, std::ostream* term) {
  VQ_ASSIGN_OR_RETURN(SessionClients clients, sessionClients());
  VQ_ASSIGN_OR_RETURN(std::string rootDir, currentProjectRoot());
  const std::string projectName = config::ProjectRef(rootDir);
  std::ostream& out = cmd.Out();

  // Each mode leaves its outcome in `err`, so the translation of service errors below serves all
  // three.
  Error err;
  if (mode == SyncMode::kDryRun) {
    // A preview neither registers the project nor sets a client kind.
    err = sync::PreviewRun(rootDir, projectName, clients.sync, out);
  } else if (mode == SyncMode::kWatch) {
    (void)config::RegisterProject(projectName, rootDir);
    // Must be set before clients.sync is moved into Watch below, after which it can't be used
    // here. The result of the registration is ignored, so a failure there doesn't stop the sync.
    clients.sync.HTTP.ClientKind = "watch";
    sync::EngineOptions options;
    options.out = &out;
    options.err = &cmd.Err();
    err = sync::Watch(rootDir, projectName, std::move(clients.sync), clients.dev, std::move(options));
  } else {
    (void)config::RegisterProject(projectName, rootDir);
    clients.sync.HTTP.ClientKind = "cli";
    std::unique_ptr<ProgressLine> line;
    sync::ProgressFunc progress;
    // Without a terminal, `line` and `progress` both stay empty. The callback holds a reference to
    // `line`, so `line` has to live until Run returns.
    if (term != nullptr) {
      line = std::make_unique<ProgressLine>(*term);
      progress = [&line](const sync::SyncProgress& p) { line->update(p); };
    }
    // With a progress line, the pass writes its messages through the stream the line supplies, so
    // both can share the terminal.
    std::ostream& passOut = line ? line->around(out) : out;
    err = sync::Run(rootDir, projectName, clients.sync, clients.dev, progress, passOut).error();
    // The line is finished on failure too, before any message below is printed.
    if (line) line->finish();
  }
  if (err.ok()) return err;

  // Only a folder with a remote record gets the message about a withdrawn share; in a user's own
  // project the error is returned as it came.
  if (err.Is(httpx::ErrProjectNotFound())) {
    if (std::optional<config::Remote> remote = config::LoadRemote(rootDir)) {
      return Errorf(
          "{} is no longer shared with you — the owner may have taken the folders back, or removed the project. "
          "Your local copies are untouched; run `vq shared` to see what you hold",
          remote->Ref);
    }
  }
  // A sync already in progress is told to the user but returned as success, so the command doesn't
  // fail.
  if (err.Is(httpx::ErrSyncInProgress())) {
    fmt::print(out, "Another sync is already running for this project — try again in a moment.\n");
    return Error();
  }
  if (err.Is(httpx::ErrProjectUnavailable())) cmd.silence_usage = true;
  return err;
}

Error RunSyncStatus(std::ostream& out) {
  std::vector<std::string> roots;
  // If the registry can't be loaded, `roots` stays empty and the status is still read with that
  // empty list.
  if (auto projects = config::LoadProjects(); projects.ok()) {
    for (const config::ProjectEntry& p : *projects) roots.push_back(p.RootDir);
  }
  Result<std::vector<sync::StatusInfo>> records = sync::ReadAllStatus(roots);
  if (!records.ok()) return Error::Wrap(records.error(), "failed to read status");
  if (records->empty()) {
    fmt::print(out, "No sync processes running.\n");
    return Error();
  }
  // Taken once, so the ages of all records are measured from the same moment.
  const auto now = std::chrono::system_clock::now();
  bool first = true;
  for (const sync::StatusInfo& s : *records) {
    if (!first) fmt::print(out, "\n");
    first = false;
    if (s.Running) {
      fmt::print(out, "{} — running (PID {})\n", s.Project, s.PID);
    } else {
      fmt::print(out, "{} — stopped\n", s.Project);
    }
    fmt::print(out, "  Root: {}\n", s.RootDir);
    if (s.LastSyncAt) {
      // The cast drops the fraction, so 12.9 seconds are shown as 12.
      auto ago = std::chrono::duration_cast<std::chrono::seconds>(now - *s.LastSyncAt);
      fmt::print(out, "  Last sync: {} ago\n", FormatDuration(ago));
    }
    if (!s.LastError.empty()) fmt::print(out, "  Last error: {}\n", s.LastError);
    // One count above zero is enough: 0 pushed and 3 pulled is printed, 0 and 0 is not.
    if (s.FilesPushed > 0 || s.FilesPulled > 0) {
      fmt::print(out, "  Last result: {} pushed, {} pulled\n", s.FilesPushed, s.FilesPulled);
    }
  }
  return Error();
}

// Asks the server for the file list, then creates the folder, downloads, scans the result and
// saves the cache. `args` must hold at least the project. Checks that can fail without touching
// the disk come first.
Error RunClone(const std::vector<std::string>& args, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(SessionClients clients, sessionClients());
  const std::string& ref = args[0];
  const config::ParsedRef parsed = config::ParseRef(ref);
  // A reference that parses marks the project as someone else's. Without a target folder,
  // "@owner/camp" is cloned into "camp" under the working directory, while the server is still
  // asked for the full reference.
  const bool shared = parsed.ok;
  const std::string projectName = shared ? parsed.project : ref;
  VQ_ASSIGN_OR_RETURN(std::string target, filepath::Abs(args.size() > 1 ? args[1] : projectName));
  const std::string vqDir = filepath::Join(target, ".vq");
  // Only an existing .vq folder blocks the clone; a target that exists without one is accepted.
  if (platform::FileSystem::Default().Stat(vqDir).ok()) {
    return Errorf("{} is already an vq project", target);
  }

  // The request names the project and lists no local files. Its answer supplies the paths to
  // download as well as the project id, owner and regions used below.
  protocol::DiffRequest probe;
  probe.ProjectName = ref;
  Result<protocol::DiffResponse> answer = clients.sync.Diff(probe);
  if (!answer.ok()) {
    if (shared && answer.error().Is(httpx::ErrProjectNotFound())) {
      return Errorf("{} isn't shared with you — run `vq shared` to see what is", ref);
    }
    return Error::Wrap(answer.error(), "failed to fetch project");
  }
  if (answer->ServerFiles.empty()) {
    if (shared) return Errorf("nothing shared with you in {} yet", Quote(ref));
    return Errorf("project {} has no files on the server", Quote(projectName));
  }
  // Made only once the server has shown that there are files, so a mistyped or empty project
  // leaves no folder behind. It creates the target along with .vq.
  VQ_TRY(platform::FileSystem::Default().MkdirAll(vqDir, 0700));

  if (!shared) {
    fmt::print(out, "Cloning {} into {}...\n", Quote(projectName), target);
  } else {
    config::Remote remote;
    remote.Ref = ref;
    // Falls back to the owner part of the reference when the answer has no owner or an empty name.
    remote.Owner = answer->Owner && !answer->Owner->Name.empty() ? answer->Owner->Name : parsed.owner;
    remote.Regions = answer->Regions;
    // This record lets RunDelete refuse the checkout later and RunSync explain a share that was
    // taken back.
    if (Error err = config::SaveRemote(target, remote); !err.ok()) {
      return Error::Wrap(err, "failed to record the project's owner");
    }
    fmt::print(out, "Cloning {} ({}) into {}...\n", ref, config::DescribeRegions(remote.Regions), target);
  }

  std::vector<std::string> paths;
  paths.reserve(answer->ServerFiles.size());
  for (const protocol::ServerEntry& e : answer->ServerFiles) paths.push_back(e.Path);
  Result<sync::PullResult> pulled = sync::PullFiles(target, answer->ProjectID, paths, {}, {}, clients.sync, nullptr,
                                                    sync::LockRelease::kKeep, out);
  if (!pulled.ok()) return Error::Wrap(pulled.error(), "download failed");
  // Files that can't be written on this machine are reported and don't fail the clone.
  if (!pulled->unwritable.empty()) fmt::print(out, "{}\n", sync::DescribeUnwritable(pulled->unwritable));

  // Scanned after the download, so the manifest describes what is really on disk.
  sync::ScanResult scan = sync::BuildManifest(target, out);
  if (!scan.error.ok()) return Error::Wrap(scan.error, "failed to build manifest");
  // The baseline keeps the server files that the scan didn't exclude and that could be written. Of
  // 10 files with 1 excluded and 2 others unwritable, 7 remain. Otherwise the cache would list
  // server files that have no local counterpart.
  std::vector<protocol::ServerEntry> baseline = sync::SuppressExcluded(answer->ServerFiles, scan.excluded).kept;
  std::erase_if(baseline, [&](const protocol::ServerEntry& e) {
    return std::find(pulled->unwritable.begin(), pulled->unwritable.end(), e.Path) != pulled->unwritable.end();
  });
  // A cache that can't be saved fails the clone, while the results of the binding and registration
  // after it are ignored.
  if (Error err = sync::SaveCache(target, scan.FileEntries(), baseline); !err.ok()) {
    return Error::Wrap(err, "failed to save cache");
  }
  (void)sync::SaveBinding(target, answer->ProjectID);
  (void)config::RegisterProject(config::ProjectRef(target), target);
  fmt::print(out, "Cloned {} file(s). Run `vq sync` to keep in sync.\n", pulled->pulled);
  return Error();
}

Error RunDelete(const std::vector<std::string>& args, DeleteConfirm confirm, std::istream& in, std::ostream& out) {
  // Checked before the prompt, so a user who isn't logged in needn't type the name first. The
  // config is loaded again by sessionClients once the deletion is confirmed.
  if (!config::Load().ok()) return Error::New(kNotLoggedIn);
  std::string projectName;
  if (!args.empty()) {
    projectName = args[0];
  } else {
    VQ_ASSIGN_OR_RETURN(std::string wd, platform::Getwd());
    const std::string root = project::FindRoot(wd);
    if (std::optional<config::Remote> remote = config::LoadRemote(root)) {
      return Errorf("{} is a checkout of {}, which you don't own — delete the folder to stop working on it", root,
                    remote->Ref);
    }
    // The last part of the root path is the name, so a root of /work/camp deletes "camp".
    projectName = filepath::Base(root);
  }
  if (confirm == DeleteConfirm::kAsk) {
    fmt::print(out, "This will delete project {} from Tomekeep.\n", Quote(projectName));
    fmt::print(out, "Type the project name to confirm: ");
    out.flush();
    std::string line;
    // At end of input the line stays empty and doesn't match a project name, so the deletion is
    // cancelled.
    std::getline(in, line);
    // Blanks around the answer are ignored but case counts. A mismatch cancels and returns
    // success.
    if (TrimSpace(line) != projectName) {
      fmt::print(out, "Project name does not match. Cancelled.\n");
      return Error();
    }
  }
  VQ_ASSIGN_OR_RETURN(SessionClients clients, sessionClients());
  // The server copy goes first: if that fails, the local status, lock and registration are left as
  // they are.
  VQ_TRY(clients.sync.DeleteProject(projectName));
  if (auto projects = config::LoadProjects(); projects.ok()) {
    for (const config::ProjectEntry& p : *projects) {
      // Only the first registered folder of that name is cleaned up, as the loop stops after it.
      if (p.Name != projectName) continue;
      sync::ClearStatus(p.RootDir);
      sync::ReleaseLock(p.RootDir);
      (void)config::UnregisterProject(p.RootDir);
      break;
    }
  }
  fmt::print(out, "Deleted project {}.\n", Quote(projectName));
  return Error();
}

Error RunShared(std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(SessionClients clients, sessionClients());
  Result<protocol::ListProjectsResponse> list = clients.sync.ListProjects();
  if (!list.ok()) return Error::Wrap(list.error(), "failed to list projects");
  if (list->Shared.empty()) {
    fmt::print(out, "Nothing has been shared with you.\n");
    return Error();
  }
  bool first = true;
  for (const protocol::SharedProject& p : list->Shared) {
    if (!first) fmt::print(out, "\n");
    first = false;
    // An owner without a display name is shown by slug.
    fmt::print(out, "{} — {}\n", p.ProjectName, p.Owner.Name.empty() ? p.Owner.Slug : p.Owner.Name);
    fmt::print(out, "  You hold: {}\n", config::DescribeRegions(p.Regions));
    fmt::print(out, "  Clone:    vq clone {}\n", p.Ref);
  }
  return Error();
}

}  // namespace vq::cli
