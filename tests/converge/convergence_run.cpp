#include "convergence_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "machine.h"
#include "platform/crypto.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "server_process.h"
#include "service_view.h"

namespace vq::converge {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kProject = "Conv";
constexpr std::string_view kEmail = "converge@example.com";
const std::vector<std::string> kFolders = {"npcs", "scenes", "Library/items"};
const std::string kAnother = "Another sync is already running for this project";
const std::string kQuiet = "Already up to date.\n";
const std::string kStopping = "Stopping watch...\n";
// How long the machines may take to settle once the faults are off: a killed pass's lock lives
// a minute on the service.
constexpr std::chrono::seconds kSettleLimit{150};

// Faults are on for the middle third of every 60 operations.
bool FaultPhase(int op) { return (op / 20) % 3 == 1; }

// A text one operation wrote, found later by its marker (documents) or its hash (pictures).
struct Text {
  std::string marker;
  std::string hash;          // of the whole picture; empty for document texts
  bool userDeleted = false;  // the user removed or replaced it before anything could keep it
  std::string origin;        // for reports
};

// Project-relative paths the checks leave out: hidden names (sync's temporaries among them) and
// the root's dot-files.
bool Hidden(const std::string& path) { return path.starts_with('.') || path.find("/.") != std::string::npos; }

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// Markdown is hashed with its line breaks normalised, as the service does; the run writes none
// but LF, so the plain hash serves for both kinds.
std::string HashOf(const std::string& content) { return platform::Sha256Hex(content); }

class Convergence {
 public:
  explicit Convergence(const RunOptions& o) : o_(o), server_(o.server, filepath::Join(o.workDir, "data")) {}

  Result<RunReport> Run() {
    VQ_ASSIGN_OR_RETURN(key_, server_.AddAccount(std::string(kEmail)));
    for (int c = 0; c < o_.clients; ++c) {
      machines_.push_back(std::make_unique<Machine>(o_.vq,
                                                    filepath::Join(o_.workDir, fmt::format("machine-{}", c)),
                                                    std::string(kProject), key_, std::string(kEmail)));
    }
    ChooseWatchers();
    VQ_TRY(StartServer(false, 0));
    for (int i = 0; i < o_.ops && !(o_.opsUntil && std::chrono::steady_clock::now() >= *o_.opsUntil); ++i) {
      if (FaultPhase(i) != faulty_) VQ_TRY(StartServer(FaultPhase(i), i));
      VQ_TRY(Operation(i));
      ++report_.ops;
    }
    VQ_TRY(StartServer(false, report_.ops));
    for (std::size_t m = 0; m < machines_.size(); ++m) {
      if (machines_[m]->watching()) StopWatch(static_cast<int>(m), report_.ops, false, "");
    }
    VQ_TRY(Settle());
    Compare();
    VQ_TRY(CheckTexts());
    server_.Stop();
    report_.faults = server_.faults();
    report_.rateLimited = server_.rateLimited();
    return report_;
  }

 private:
  Error StartServer(bool faulty, int op) {
    faulty_ = faulty;
    ServerFaults faults;
    // The machines share one account; a short window makes them meet the limit and wait a few
    // seconds at most, rather than a minute.
    if (faulty) faults = {0.2, o_.seed * 7919 + static_cast<uint64_t>(op), 5, 3};
    VQ_TRY(server_.Start(faults));
    for (auto& m : machines_) m->setServer(server_.url());
    report_.log.push_back(
        fmt::format("{:4} server restarted{}", op, faulty ? " with faults and a rate limit" : ""));
    return Error();
  }

  // At least one machine watches for stretches, and at least one makes only one-off passes.
  void ChooseWatchers() {
    std::mt19937_64 rng(o_.seed * 2654435761u + 1);
    std::vector<int> order(machines_.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), rng);
    watchers_.assign(machines_.size(), false);
    const std::size_t count = 1 + static_cast<std::size_t>(rng() % (machines_.size() - 1));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) watchers_[static_cast<std::size_t>(order[i])] = true;
    for (std::size_t m = 0; m < machines_.size(); ++m) {
      if (watchers_[m]) names.push_back(fmt::format("m{}", m));
    }
    report_.log.push_back(fmt::format("     {} watch in stretches", fmt::join(names, ", ")));
  }

  // A pass drawn for a watching machine: its watcher starts, or works on for a while, or (when
  // `stop`) is stopped at a random moment with Ctrl-C or SIGKILL.
  Error WatchStep(int m, int op, std::mt19937_64& rng, bool stop) {
    if (!machines_[m]->watching()) {
      ++report_.watchStretches;
      Error started = machines_[m]->StartWatch();
      if (!started.ok())
        report_.problems.push_back(fmt::format("op {}: machine {}: {}", op, m, started.message()));
      report_.log.push_back(
          fmt::format("{:4} m{} sync --watch: {}", op, m, started.ok() ? "started" : "did not start"));
      return Error();
    }
    const auto wait = std::chrono::milliseconds(rng() % (stop ? 700 : 1500));
    std::this_thread::sleep_for(wait);
    if (!stop) {
      report_.log.push_back(fmt::format("{:4} m{} sync --watch: left to work {} ms", op, m, wait.count()));
      return Error();
    }
    StopWatch(m, op, rng() % 2 == 0, fmt::format(" after {} ms", wait.count()));
    return Error();
  }

  // A watcher stopped with Ctrl-C must finish its pass, say so and exit with status 0.
  void StopWatch(int m, int op, bool kill, const std::string& when) {
    ++(kill ? report_.watchKills : report_.watchInterrupts);
    Result<PassResult> r = machines_[m]->StopWatch(kill);
    std::string outcome = kill ? "killed" : "stopped with Ctrl-C";
    if (!r.ok()) {
      report_.problems.push_back(
          fmt::format("op {}: stopping vq sync --watch on machine {}: {}", op, m, r.error().message()));
      outcome += ", did not end";
    } else if (!kill && (r->exitCode != 0 || !r->out.ends_with(kStopping))) {
      report_.problems.push_back(fmt::format(
          "op {}: vq sync --watch on machine {} ended with status {} after Ctrl-C; it printed:\n{}", op, m,
          r->exitCode, r->out));
      outcome += fmt::format(", ended with status {}", r->exitCode);
    }
    report_.log.push_back(fmt::format("{:4} m{} sync --watch: {}{}", op, m, outcome, when));
  }

  std::string NewMarker(int op) { return fmt::format("@@mark-{}-{}-{}@@", o_.seed, op, texts_.size()); }

  // The user removed or replaced `content` on a machine: the texts in it need not survive.
  void UserDropped(const std::string& content) {
    for (Text& t : texts_) {
      if (content.find(t.marker) != std::string::npos) t.userDeleted = true;
    }
  }

  // The visible files of machine `m`, in path order.
  std::vector<std::string> Paths(int m, std::string_view suffix = "") const {
    std::vector<std::string> paths;
    for (const auto& [path, content] : machines_[m]->ReadFiles()) {
      if (!Hidden(path) && path.ends_with(suffix)) paths.push_back(path);
    }
    return paths;
  }

  std::string Abs(int m, const std::string& rel) const {
    return filepath::Join(machines_[m]->root(), filepath::FromSlash(rel));
  }

  Error Write(int m, const std::string& rel, const std::string& content) {
    platform::FileSystem& fs = platform::FileSystem::Default();
    VQ_TRY(fs.MkdirAll(filepath::Dir(Abs(m, rel)), 0755));
    return fs.WriteFile(Abs(m, rel), content, 0644);
  }

  std::string Read(int m, const std::string& rel) const {
    return platform::FileSystem::Default().ReadFile(Abs(m, rel)).value_or("");
  }

  Error Move(int m, const std::string& from, const std::string& to) {
    platform::FileSystem& fs = platform::FileSystem::Default();
    if (platform::Exists(fs, Abs(m, to)) && ToLowerAscii(from) != ToLowerAscii(to)) return Error();
    VQ_TRY(fs.MkdirAll(filepath::Dir(Abs(m, to)), 0755));
    return fs.Rename(Abs(m, from), Abs(m, to));
  }

  static std::string ToLowerAscii(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // A document with a new text: appended at the end, or put under the title.
  std::string WithText(const std::string& doc, const std::string& marker, bool atTop) {
    if (!atTop) return doc + "\n" + marker + "\n";
    const std::size_t firstLine = doc.find('\n');
    if (firstLine == std::string::npos) return doc + "\n" + marker + "\n";
    return doc.substr(0, firstLine + 1) + "\n" + marker + "\n" + doc.substr(firstLine + 1);
  }

  std::string Picture(std::mt19937_64& rng, const std::string& marker) {
    std::size_t size = std::uniform_int_distribution<std::size_t>(1024, 300 * 1024)(rng);
    if (rng() % 15 == 0) size = 4 * 1024 * 1024 + 512 * 1024;  // over the direct-upload limit
    std::string bytes = "\x89PNG\r\n\x1a\n" + marker;
    bytes.resize(size, static_cast<char>('a' + rng() % 26));
    return bytes;
  }

  Error Pass(int m, int op, std::optional<std::chrono::milliseconds> killAfter) {
    Result<PassResult> r = killAfter ? machines_[m]->SyncKilledAfter(*killAfter) : machines_[m]->Sync();
    VQ_TRY(r.error());
    ++report_.passes;
    std::string outcome;
    if (r->exitCode == -1 && killAfter) {
      ++report_.kills;
      outcome = fmt::format("killed after {} ms", killAfter->count());
    } else if (r->exitCode == 0) {
      outcome = r->out.find(kAnother) != std::string::npos ? "turned away by the lock" : "done";
    } else if (r->exitCode == 1 && r->err.find("Error: ") != std::string::npos) {
      ++report_.failedPasses;
      outcome = "failed: " + r->err.substr(r->err.rfind("Error: "));
      if (outcome.ends_with('\n')) outcome.pop_back();
    } else {
      report_.problems.push_back(
          fmt::format("op {}: vq sync on machine {} ended with status {} and no clear error: {}", op, m,
                      r->exitCode, r->err));
      outcome = "crashed";
    }
    report_.log.push_back(fmt::format("{:4} m{} sync: {}", op, m, outcome));
    return Error();
  }

  Error Operation(int op) {
    std::mt19937_64 rng(o_.seed * 1000003 + static_cast<uint64_t>(op));
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    const int m = static_cast<int>(pick(machines_.size()));
    const int other =
        (m + 1 + static_cast<int>(pick(machines_.size() - 1))) % static_cast<int>(machines_.size());
    auto note = [&](const std::string& what) {
      report_.log.push_back(fmt::format("{:4} m{} {}", op, m, what));
    };

    // Weights of the operations, in the order of the cases below.
    const std::vector<int> weights = {8, 8, 2, 2, 2, 2, 1, 2, 1, 1, 12, 3};
    int roll =
        static_cast<int>(pick(static_cast<std::size_t>(std::accumulate(weights.begin(), weights.end(), 0))));
    int kind = 0;
    while (roll >= weights[kind]) roll -= weights[kind++];

    const std::vector<std::string> docs = Paths(m, ".md");
    const std::vector<std::string> files = Paths(m);
    switch (kind) {
      case 0: {  // create a document
        const std::string path = fmt::format("{}/note-{}.md", kFolders[pick(kFolders.size())], op);
        const std::string marker = NewMarker(op);
        texts_.push_back({marker, "", false, path});
        note("create " + path);
        return Write(m, path, fmt::format("# Note {}\n\n{}\n", op, marker));
      }
      case 1: {  // edit a document
        if (docs.empty()) return CreateInstead(op, m);
        const std::string path = docs[pick(docs.size())];
        const std::string marker = NewMarker(op);
        texts_.push_back({marker, "", false, path});
        note("edit " + path);
        return Write(m, path, WithText(Read(m, path), marker, rng() % 2 == 0));
      }
      case 2: {  // the same document edited on two machines
        std::vector<std::string> shared;
        const std::vector<std::string> theirs = Paths(other, ".md");
        std::set_intersection(docs.begin(), docs.end(), theirs.begin(), theirs.end(),
                              std::back_inserter(shared));
        if (shared.empty()) return CreateInstead(op, m);
        const std::string path = shared[pick(shared.size())];
        const std::string mine = NewMarker(op);
        texts_.push_back({mine, "", false, path});
        const std::string yours = NewMarker(op);
        texts_.push_back({yours, "", false, path});
        note(fmt::format("edit {} here and on m{}", path, other));
        VQ_TRY(Write(m, path, WithText(Read(m, path), mine, true)));
        return Write(other, path, WithText(Read(other, path), yours, false));
      }
      case 3: {  // delete a file
        if (files.empty()) return CreateInstead(op, m);
        const std::string path = files[pick(files.size())];
        UserDropped(Read(m, path));
        note("delete " + path);
        return platform::FileSystem::Default().Remove(Abs(m, path));
      }
      case 4: {  // rename a file, maybe into another folder
        if (files.empty()) return CreateInstead(op, m);
        const std::string path = files[pick(files.size())];
        const std::string folder = rng() % 2 == 0 ? FolderOf(path) : kFolders[pick(kFolders.size())];
        const std::string to =
            (folder.empty() ? "" : folder + "/") + fmt::format("r{}-", op) + filepath::Base(path);
        note("rename " + path + " to " + to);
        return Move(m, path, to);
      }
      case 5: {  // change the letter case of a file's name
        if (files.empty()) return CreateInstead(op, m);
        const std::string path = files[pick(files.size())];
        std::string to = path;
        const std::size_t at = to.rfind('/') + 1;
        to[at] = static_cast<char>(std::isupper(static_cast<unsigned char>(to[at])) ? std::tolower(to[at])
                                                                                    : std::toupper(to[at]));
        note("case-rename " + path + " to " + to);
        return Move(m, path, to);
      }
      case 6: {  // move a folder
        std::set<std::string> folders;
        for (const std::string& f : files) {
          if (!FolderOf(f).empty()) folders.insert(FolderOf(f));
        }
        if (folders.empty()) return CreateInstead(op, m);
        const std::string from = *std::next(folders.begin(), static_cast<long>(pick(folders.size())));
        const std::string to = fmt::format("moved-{}/{}", op, filepath::Base(from));
        note("move folder " + from + " to " + to);
        return Move(m, from, to);
      }
      case 7: {  // replace (or add) a picture
        std::string path = fmt::format("art/picture-{}.png", pick(4));
        // A picture whose name changed in letter case is saved over under its new name, as a
        // system that ignores case would; a second spelling would be a name collision, which
        // sync leaves local.
        for (const std::string& f : files) {
          if (ToLowerAscii(f) == ToLowerAscii(path)) path = f;
        }
        const std::string marker = NewMarker(op);
        const std::string bytes = Picture(rng, marker);
        UserDropped(Read(m, path));
        texts_.push_back({marker, HashOf(bytes), false, path});
        note(fmt::format("picture {} ({} bytes)", path, bytes.size()));
        return Write(m, path, bytes);
      }
      case 8: {  // a folder deleted here while a document in it is edited on another machine
        std::vector<std::string> shared;
        const std::vector<std::string> theirs = Paths(other, ".md");
        std::set_intersection(docs.begin(), docs.end(), theirs.begin(), theirs.end(),
                              std::back_inserter(shared));
        std::erase_if(shared, [](const std::string& p) { return FolderOf(p).empty(); });
        if (shared.empty()) return CreateInstead(op, m);
        const std::string path = shared[pick(shared.size())];
        const std::string folder = FolderOf(path);
        for (const std::string& f : files) {
          if (f.starts_with(folder + "/")) UserDropped(Read(m, f));
        }
        const std::string marker = NewMarker(op);
        texts_.push_back({marker, "", false, path});
        note(fmt::format("delete folder {} while m{} edits {}", folder, other, path));
        VQ_TRY(Write(other, path, WithText(Read(other, path), marker, false)));
        return platform::FileSystem::Default().RemoveAll(Abs(m, folder));
      }
      case 9: {  // stop syncing a file here
        if (files.empty()) return CreateInstead(op, m);
        const std::string path = files[pick(files.size())];
        ignored_.insert(ToLowerAscii(path));
        note("ignore " + path);
        const std::string ignore = Read(m, ".vqignore");
        return Write(m, ".vqignore", ignore + "/" + path + "\n");
      }
      case 10:
        if (watchers_[static_cast<std::size_t>(m)]) return WatchStep(m, op, rng, false);
        return Pass(m, op, std::nullopt);
      default:
        if (watchers_[static_cast<std::size_t>(m)]) return WatchStep(m, op, rng, true);
        return Pass(m, op, std::chrono::milliseconds(pick(700)));
    }
  }

  // The operation drawn had nothing to work on: a document is created instead.
  Error CreateInstead(int op, int m) {
    const std::string path =
        fmt::format("{}/note-{}.md", kFolders[static_cast<std::size_t>(op) % kFolders.size()], op);
    const std::string marker = NewMarker(op);
    texts_.push_back({marker, "", false, path});
    report_.log.push_back(fmt::format("{:4} m{} create {}", op, m, path));
    return Write(m, path, fmt::format("# Note {}\n\n{}\n", op, marker));
  }

  // Passes of every machine until a whole round finds nothing to do (a pass turned away by a
  // killed pass's lock waits and counts as not quiet).
  Error Settle() {
    const auto deadline = Clock::now() + kSettleLimit;
    int round = 0;
    while (Clock::now() < deadline) {
      bool quiet = true;
      for (std::size_t m = 0; m < machines_.size(); ++m) {
        VQ_ASSIGN_OR_RETURN(PassResult r, machines_[m]->Sync());
        ++report_.passes;
        if (r.exitCode != 0) {
          report_.problems.push_back(fmt::format(
              "settling, round {}: vq sync on machine {} failed with the faults off: {}", round, m, r.err));
          return Error();
        }
        if (r.out.find(kAnother) != std::string::npos) std::this_thread::sleep_for(std::chrono::seconds(1));
        // Notices (files on the service this machine ignores, say) may come before it.
        quiet = quiet && r.out.ends_with(kQuiet);
      }
      ++round;
      if (quiet) {
        report_.log.push_back(fmt::format("     settled after {} round(s)", round));
        return Error();
      }
    }
    report_.problems.push_back(fmt::format("the machines did not settle within {}s", kSettleLimit.count()));
    return Error();
  }

  // The files every check compares (visible, not ignored on any machine), by lower-cased path:
  // each side keeps its own spelling of a name, so a rename in letter case only stays local.
  std::map<std::string, std::string> Comparable(const std::map<std::string, std::string>& hashes) const {
    std::map<std::string, std::string> out;
    for (const auto& [path, hash] : hashes) {
      const std::string lower = ToLowerAscii(path);
      if (!Hidden(path) && !ignored_.contains(lower)) out[lower] = hash;
    }
    return out;
  }

  static std::map<std::string, std::string> Hashed(const Files& files) {
    std::map<std::string, std::string> out;
    for (const auto& [path, content] : files) out[path] = HashOf(content);
    return out;
  }

  void Differs(const std::string& what, const std::map<std::string, std::string>& want,
               const std::map<std::string, std::string>& got) {
    if (want == got) return;
    ++report_.divergences;
    std::vector<std::string> paths;
    for (const auto& [path, hash] : want) {
      auto it = got.find(path);
      if (it == got.end())
        paths.push_back(path + " (missing)");
      else if (it->second != hash)
        paths.push_back(path + " (differs)");
    }
    for (const auto& [path, hash] : got) {
      if (!want.contains(path)) paths.push_back(path + " (extra)");
    }
    if (paths.size() > 6) paths.resize(6);
    report_.problems.push_back(fmt::format("{} differs from machine 0: {}", what, fmt::join(paths, ", ")));
  }

  void Compare() {
    const auto first = Comparable(Hashed(machines_[0]->ReadFiles()));
    for (std::size_t m = 1; m < machines_.size(); ++m) {
      Differs(fmt::format("machine {}", m), first, Comparable(Hashed(machines_[m]->ReadFiles())));
    }
    Result<std::map<std::string, std::string>> listed =
        ServiceFiles(server_.url(), key_, std::string(kProject));
    if (!listed.ok()) {
      report_.problems.push_back("could not list the service's files: " + listed.error().message());
      return;
    }
    Differs("the service's listing", first, Comparable(*listed));
  }

  Error CheckTexts() {
    std::vector<std::string> haystack;
    std::set<std::string> hashes;
    for (const auto& m : machines_) {
      for (Files files : {m->ReadFiles(), m->ReadTrash()}) {
        for (auto& [path, content] : files) {
          hashes.insert(HashOf(content));
          haystack.push_back(std::move(content));
        }
      }
    }
    VQ_ASSIGN_OR_RETURN(ServiceHistory history, ServiceVersions(server_.url(), key_, std::string(kProject)));
    hashes.insert(history.hashes.begin(), history.hashes.end());
    for (std::string& text : history.texts) haystack.push_back(std::move(text));
    for (const Text& t : texts_) {
      if (t.userDeleted) continue;
      const bool found =
          t.hash.empty()
              ? std::ranges::any_of(
                    haystack, [&](const std::string& s) { return s.find(t.marker) != std::string::npos; })
              : hashes.contains(t.hash);
      if (found) continue;
      ++report_.lostEdits;
      report_.problems.push_back(fmt::format("lost: {} written to {}", t.marker, t.origin));
    }
    return Error();
  }

  RunOptions o_;
  ServerProcess server_;
  std::string key_;
  std::vector<std::unique_ptr<Machine>> machines_;
  bool faulty_ = false;
  std::vector<bool> watchers_;  // machines that watch for stretches instead of one-off passes
  std::vector<Text> texts_;
  std::set<std::string> ignored_;  // lower-cased paths some machine ignores
  RunReport report_;
};

}  // namespace

Result<RunReport> RunConvergence(const RunOptions& options) { return Convergence(options).Run(); }

}  // namespace vq::converge
