/*
 * Builds the tree of server commands and runs one of them for a list of arguments. RunCommand
 * wraps the C streams, has NewRootCommand assemble the tree, executes it and turns the resulting
 * error into an exit status. The handlers here that work on stored data do so inside WithService,
 * which hands them a SyncService, and they print their result only once the work has succeeded.
 * Signing a release folder needs no service and works on files alone.
 */
#include "server/command.h"

#include <fmt/format.h>

#include <istream>
#include <iterator>
#include <ostream>
#include <streambuf>

#include "base/text.h"
#include "cmdline/command.h"
#include "config/remote.h"
#include "platform/fs.h"
#include "server/account_passwords.h"
#include "server/blob_gc.h"
#include "server/data_folder.h"
#include "server/project_admin.h"
#include "server/release_signing.h"
#include "server/serve_command.h"

namespace vq::server {

namespace {

using cmdline::Command;
using cmdline::ExactArgs;
using cmdline::MinimumNArgs;

// An unbuffered stream buffer over a C stream, so that what a command flushes is in the file at
// once (serve's first line is read while it runs).
class FileBuf : public std::streambuf {
 public:
  // The C stream is borrowed: it is not closed here and must outlive this buffer.
  explicit FileBuf(std::FILE* file) : file_(file) {}

 protected:
  // No put area is ever set, so single characters arrive here one by one. A call with eof has no
  // character to write and is answered with a value other than eof, which means success.
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    return std::fputc(c, file_) == EOF ? traits_type::eof() : c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // A short count from fwrite is passed on, and the ostream above takes it as a failed write.
    return static_cast<std::streamsize>(std::fwrite(s, 1, static_cast<size_t>(n), file_));
  }
  int sync() override { return std::fflush(file_) == 0 ? 0 : -1; }

 private:
  std::FILE* file_;
};

// Registers a command that does real work and gives it the data folder flag. The returned
// reference lets the caller add flags of its own.
Command& Add(Command& parent, std::string use, std::string short_help, cmdline::ArgsRule rule,
             cmdline::RunFunc run) {
  Command& cmd = parent.AddCommand(std::make_unique<Command>(std::move(use), std::move(short_help)));
  cmd.args = std::move(rule);
  cmd.run = std::move(run);
  AddDataFlag(cmd);
  return cmd;
}

// A group shows its help when named alone and refuses a word that names none of its commands.
Command& AddGroup(Command& parent, std::string use, std::string short_help) {
  Command& group = parent.AddCommand(std::make_unique<Command>(std::move(use), std::move(short_help)));
  group.args = cmdline::NoArgs();
  // The command library answers this error with the help text and success, so "account" alone
  // exits with 0.
  group.run = [](Command&, const std::vector<std::string>&) { return cmdline::ErrHelp(); };
  group.disable_flags_in_use_line = true;
  return group;
}

// The password in `file`, or on standard input for "-", without one trailing line break.
Result<std::string> ReadPassword(const Command& cmd, const std::string& file) {
  std::string text;
  if (file == "-") {
    // Reads up to the end of the input, not just one line, so a line break inside the password is
    // kept.
    text.assign(std::istreambuf_iterator<char>(cmd.In()), std::istreambuf_iterator<char>());
  } else {
    VQ_ASSIGN_OR_RETURN(text, platform::FileSystem::Default().ReadFile(file));
  }
  // The "\n" has to go first, or the "\r" of a "\r\n" ending would not be last and would stay. At
  // most one of each is removed: "pw\n\n" keeps a line break, and spaces count as part of the
  // password.
  if (text.ends_with("\n")) text.pop_back();
  if (text.ends_with("\r")) text.pop_back();
  return text;
}

// `when_absent` completes the flag's help, because leaving the flag out means different things to
// add and passwd.
void AddPasswordFileFlag(Command& cmd, std::string_view when_absent) {
  cmd.Flags().String("password-file", "", "",
                     fmt::format("read the password from `FILE` (\"-\": standard input); {}", when_absent));
}

// The password is read before the service is opened, so an unreadable file ends the command before
// any account is made.
Error AddAccount(Command& cmd, const std::vector<std::string>& args) {
  VQ_ASSIGN_OR_RETURN(std::string name, cmd.GetString("name"));
  VQ_ASSIGN_OR_RETURN(std::string file, cmd.GetString("password-file"));
  std::string password;
  if (!file.empty()) {
    VQ_ASSIGN_OR_RETURN(password, ReadPassword(cmd, file));
  }
  return WithService(cmd, [&](SyncService& service) -> Error {
    // The choice depends on whether a file was named, not on the text read from it. An empty
    // password file therefore still goes to AddAccountWithPassword and does not silently create an
    // account without a password.
    VQ_ASSIGN_OR_RETURN(std::string key, file.empty()
                                             ? service.AddAccount(args[0], name)
                                             : AddAccountWithPassword(service, args[0], name, password));
    cmd.Out() << key << "\n";
    return Error();
  });
}

void AddAccountCommands(Command& root) {
  Command& account = AddGroup(root, "account", "Create accounts, set their passwords and issue API keys");
  Command& add =
      Add(account, "add EMAIL", "Create an account and print its first API key", ExactArgs(1), AddAccount);
  add.Flags().String("name", "", "",
                     "the account's display `NAME` (default: the part of EMAIL before the @)");
  AddPasswordFileFlag(add, "without it the account cannot sign in through the sign-in page");
  Add(account, "key EMAIL", "Print a new API key of an account", ExactArgs(1),
      [](Command& cmd, const std::vector<std::string>& args) {
        return WithService(cmd, [&](SyncService& service) -> Error {
          VQ_ASSIGN_OR_RETURN(std::string key, service.IssueKey(args[0]));
          cmd.Out() << key << "\n";
          return Error();
        });
      });
  Command& passwd =
      Add(account, "passwd EMAIL", "Set or change the password of an account", ExactArgs(1),
          [](Command& cmd, const std::vector<std::string>& args) {
            VQ_ASSIGN_OR_RETURN(std::string file, cmd.GetString("password-file"));
            // A missing flag turns into "-" here, whereas for account add it means that no
            // password is set.
            VQ_ASSIGN_OR_RETURN(std::string password, ReadPassword(cmd, file.empty() ? "-" : file));
            return WithService(cmd, [&](SyncService& service) -> Error {
              VQ_TRY(SetAccountPassword(service.storage(), args[0], password));
              cmd.Out() << args[0] << " has a new password\n";
              return Error();
            });
          });
  AddPasswordFileFlag(passwd, "without it, from standard input");
}

// share and unshare: OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...]
Error ChangeShares(Command& cmd, const std::vector<std::string>& args) {
  // Both commands are registered with MinimumNArgs(3), so args has its first three entries and
  // begin() + 3 never passes end(). With exactly three arguments the list is empty.
  std::vector<std::string> folders(args.begin() + 3, args.end());
  return WithService(cmd, [&](SyncService& service) -> Error {
    // One handler serves both commands and tells them apart by name. Anything not called "share"
    // takes grants back, so a new name in AddProjectCommands must be matched here.
    auto held = cmd.Name() == "share" ? ShareProject(service.storage(), args[0], args[1], args[2], folders)
                                      : UnshareProject(service.storage(), args[0], args[1], args[2], folders);
    if (!held.ok()) return held.error();
    // `held` is everything the grantee has after the change, not the change itself: unsharing Maps
    // from Library/NPCs and Maps prints Library/NPCs.
    cmd.Out() << args[2] << " now holds " << config::DescribeRegions(*held) << " of " << Quote(args[1])
              << " (" << args[0] << ")\n";
    return Error();
  });
}

// project handoff|supersede OWNER_EMAIL PROJECT
Error ChangeProjectState(Command& cmd, const std::vector<std::string>& args) {
  // Only "handoff" is compared, so under any other name this handler marks the project as
  // superseded.
  bool handoff = cmd.Name() == "handoff";
  return WithService(cmd, [&](SyncService& service) -> Error {
    VQ_TRY(SetProjectState(service.storage(), args[0], args[1],
                           handoff ? ProjectState::kHandedOff : ProjectState::kSuperseded));
    cmd.Out() << Quote(args[1]) << " (" << args[0] << ") is " << (handoff ? "handed off" : "superseded")
              << ": every later sync of it is refused\n";
    return Error();
  });
}

void AddProjectCommands(Command& root) {
  Add(root, "share OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...]",
      "Grant folders of a project (no folder: the whole project) to another account", MinimumNArgs(3),
      ChangeShares);
  Add(root, "unshare OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...]",
      "Take back grants of a project (no folder: all of them)", MinimumNArgs(3), ChangeShares);
  Command& project = AddGroup(root, "project", "Stop a project from syncing");
  Add(project, "handoff OWNER_EMAIL PROJECT", "Mark a project as handed off", ExactArgs(2),
      ChangeProjectState);
  Add(project, "supersede OWNER_EMAIL PROJECT", "Mark a project as superseded", ExactArgs(2),
      ChangeProjectState);
}

void AddGcCommand(Command& root) {
  Add(root, "gc",
      "Remove stored contents that no record refers to any more, unfinished writes and expired uploads",
      cmdline::NoArgs(), [](Command& cmd, const std::vector<std::string>&) {
        return WithService(cmd, [&](SyncService& service) -> Error {
          // Finding nothing to remove is no failure: the report then prints its counts as 0.
          VQ_ASSIGN_OR_RETURN(GcReport report, CollectGarbage(service.backend()));
          cmd.Out() << "removed " << Describe(report) << "\n";
          return Error();
        });
      });
}

void AddReleasesCommands(Command& root) {
  Command& releases = AddGroup(root, "releases", "Sign the release folder that serve --releases publishes");
  // Built without Add, because signing works on a release folder and a key file and takes no data
  // folder flag.
  Command& sign = releases.AddCommand(std::make_unique<Command>(
      "sign DIR", "Sign DIR's latest.json and print the public key to build the programs with"));
  sign.args = ExactArgs(1);
  sign.Flags().String("key", "", "", "the `FILE` holding the Ed25519 private key (PEM)");
  sign.run = [](Command& cmd, const std::vector<std::string>& args) -> Error {
    VQ_ASSIGN_OR_RETURN(std::string key_file, cmd.GetString("key"));
    // An empty value is treated like a missing flag, before any file is read or signed.
    if (key_file.empty()) return Error::New("--key FILE is required");
    VQ_ASSIGN_OR_RETURN(std::string key, platform::FileSystem::Default().ReadFile(key_file));
    VQ_ASSIGN_OR_RETURN(std::string public_key, SignReleaseFolder(args[0], key));
    cmd.Out() << public_key << "\n";
    return Error();
  };
}

// `stop` is passed on by reference to the serve command, so it has to outlive the returned tree.
std::unique_ptr<Command> NewRootCommand(const std::atomic<bool>& stop) {
  auto root = std::make_unique<Command>(
      "tomekeep-server", "The Tomekeep sync service",
      "tomekeep-server runs the Tomekeep sync service and manages its accounts, shares and projects.");
  AddServeCommand(*root, stop);
  AddAccountCommands(*root);
  AddProjectCommands(*root);
  AddGcCommand(*root);
  AddReleasesCommands(*root);
  return root;
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const std::atomic<bool>& stop, std::istream& in) {
  // The streams are declared before the tree, which holds pointers to them, so they are destroyed
  // after it.
  FileBuf out_buf(out), err_buf(err);
  std::ostream out_stream(&out_buf), err_stream(&err_buf);
  std::unique_ptr<Command> root = NewRootCommand(stop);
  root->SetErr(&err_stream);
  root->SetIn(&in);
  // With no command at all, the help goes where errors go and the exit status says it failed.
  root->SetOut(args.empty() ? &err_stream : &out_stream);
  // An empty argument list is replaced by --help, so the library prints the same help text in both
  // cases.
  Error failure = root->ExecuteArgs(args.empty() ? std::vector<std::string>{"--help"} : args);
  // FileBuf holds nothing back, but the C streams beneath it may; flushing here puts all output in
  // the files before the caller reads them.
  out_stream.flush();
  err_stream.flush();
  // Tested before `failure`, since the substituted --help succeeds and would otherwise give 0.
  if (args.empty()) return 2;
  return failure.ok() ? 0 : 1;
}

}  // namespace vq::server
