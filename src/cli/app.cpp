/*
 * Starts the tray app and maintains the list of registered projects. RunApp gathers one
 * tray::Config from the sync choice, the desktop hooks and the stored credentials, builds an
 * updater for the same environment and hands both to tray::Run, which keeps control until the tray
 * ends. The add and remove handlers turn their path into an absolute one before they call the
 * registry, so a project is known by the same folder however it was typed.
 */
#include "cli/app.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include "base/text.h"
#include "cli/tray_updater.h"
#include "config/config.h"
#include "config/registry.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "update/checker.h"
#include "winsetup/desktop.h"
#include "winsetup/install.h"

namespace vq::cli {

std::string currentBinary() {
  Result<std::string> path = platform::ExecutablePath();
  return path.ok() ? *path : "vq";
}

void platformIntegration(const std::string& binary, tray::Config& cfg) {
  // The folder of the binary goes on PATH, not the binary itself. The hooks hold their own copy of
  // it, because cfg keeps them after this function has returned.
  const std::string dir = filepath::Dir(binary);
  cfg.CLIInstalled = [dir] { return winsetup::Desktop::Default().OnPath(dir); };
  cfg.InstallCLI = [dir] { return winsetup::Desktop::Default().AddToPath(dir).error(); };
  cfg.LoginItemInstalled = [] { return winsetup::Desktop::Default().AutostartEnabled(); };
  cfg.SetLoginItem = [](bool enable) { return winsetup::SetLoginItem(enable); };
}

Error RunApp(SyncAtStart sync, std::ostream& out, std::ostream& err) {
  tray::Config cfg;
  cfg.NoSync = sync == SyncAtStart::kNo;
  platformIntegration(currentBinary(), cfg);
  // Without credentials the tray starts signed out and offers "Log In...".
  if (Result<config::Config> stored = config::Load(); stored.ok()) {
    // When loading fails, these fields keep their defaults, and the updater below is built for
    // that default environment.
    cfg.APIKey = stored->APIKey;
    cfg.APIURL = config::APIURLForEnv(stored->Env);
    cfg.Env = stored->Env;
  }
  // The releases of the environment signed in to: a self-hosted server publishes its own.
  TrayUpdater updater(update::DefaultOptions(cfg.Env));
  tray::Options options;
  // The options receive addresses only, so `updater` has to live until tray::Run returns; as a
  // local of this function it does.
  options.updater = &updater;
  options.out = &out;
  options.err = &err;
  return tray::Run(cfg, std::move(options));
}

namespace {

// Without a path, "." is made absolute, which gives the working directory.
Result<std::string> absoluteDir(const std::optional<std::string>& path) {
  return filepath::Abs(path.value_or("."));
}

}  // namespace

Error RunAppAdd(const std::optional<std::string>& path, std::ostream& out) {
  VQ_ASSIGN_OR_RETURN(std::string dir, absoluteDir(path));
  Result<platform::FileInfo> info = platform::FileSystem::Default().Stat(dir);
  // A missing folder and a path that names a file get the same message, with the absolute path in
  // it.
  if (!info.ok() || !info->is_dir()) return Errorf("{} is not a valid directory", dir);
  const std::string name = filepath::Base(dir);
  if (Error err = config::RegisterProject(name, dir); !err.ok()) {
    return Error::Wrap(err, "failed to register project");
  }
  fmt::print(out, "Registered project {} ({})\n", Quote(name), dir);
  return Error();
}

Error RunAppRemove(const std::optional<std::string>& path, std::ostream& out) {
  // Unlike RunAppAdd, this does not look at the folder on disk, so a project whose folder is gone
  // is still passed on for removal.
  VQ_ASSIGN_OR_RETURN(std::string dir, absoluteDir(path));
  if (Error err = config::UnregisterProject(dir); !err.ok()) {
    return Error::Wrap(err, "failed to unregister project");
  }
  fmt::print(out, "Removed project at {}\n", dir);
  return Error();
}

Error RunAppList(std::ostream& out) {
  // A registry that cannot be loaded is returned as an error and is not reported as an empty list.
  VQ_ASSIGN_OR_RETURN(std::vector<config::ProjectEntry> projects, config::LoadProjects());
  if (projects.empty()) {
    fmt::print(out, "No projects registered. Run `vq sync` in a project directory or `vq app add <path>`.\n");
    return Error();
  }
  for (const config::ProjectEntry& p : projects) fmt::print(out, "  {}  {}\n", p.Name, p.RootDir);
  return Error();
}

}  // namespace vq::cli
