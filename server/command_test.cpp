/*
 * Runs the server's commands through RunCommand, with temporary files as standard output and
 * error, and checks the exit status, the messages and what is left in the data folder. Short
 * commands go through the Command helper, alone or as tables given to RunSteps, whose steps build
 * on what earlier ones stored. The serve command runs on a thread of its own, or as a separate
 * process where it has to be killed. Several tests also open a SyncService on the same folder, to
 * prepare data for a command or to inspect what it stored.
 */
#include "server/command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/crypto.h"
#include "platform/env.h"
#include "platform/path.h"
#include "platform/process.h"
#include "server/account_passwords.h"
#include "server/sync_service.h"
#include "testsupport/test_util.h"

namespace vq::server {
namespace {

// Runs a command, capturing standard output and error.
struct Outcome {
  int status = 0;
  std::string out, err;
};

// Closes `f` when done, so a stream can be passed here once and not used afterwards. The rewind
// also meets the C rule that a stream must be repositioned or flushed between writing and reading.
std::string Slurp(std::FILE* f) {
  std::rewind(f);
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  std::fclose(f);
  return s;
}

Outcome Command(const std::vector<std::string>& args, const std::string& input = "") {
  // Already true, so a serve command that gets past its flag checks returns and does not hang the
  // test.
  std::atomic<bool> stop{true};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::istringstream in(input);
  Outcome r;
  r.status = RunCommand(args, out, err, stop, in);
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

// One step of a table of commands run against one data folder, and what it prints: `out`
// exactly, or a key alone on its line when `out` is ""; a failure whose error names `err` when
// `err` is set.
struct Step {
  std::vector<std::string> args;
  std::string out;
  std::string err;
  std::string input;  // standard input
};

// What a failing step writes, beyond its status 1, given the `err` of its step.
using FailureCheck = void (*)(const Outcome& r, const std::string& err);

void RunSteps(const std::vector<Step>& steps, const std::string& data, FailureCheck failed) {
  for (const Step& step : steps) {
    std::vector<std::string> args = step.args;
    // Added to every step, so the tables leave the folder out, even for steps that are meant to
    // fail on their arguments.
    args.insert(args.end(), {"--data", data});
    SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
    Outcome r = Command(args, step.input);
    if (!step.err.empty()) {
      EXPECT_EQ(r.status, 1);
      // The caller decides what a failure must look like; only the status of 1 is common to all
      // tables.
      failed(r, step.err);
    } else if (step.out.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      // The ban on spaces rejects a key that is printed inside a sentence, which a script could
      // not use as it stands.
      EXPECT_TRUE(r.out.starts_with("tk_") && r.out.ends_with("\n") && r.out.find(' ') == std::string::npos)
          << r.out;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, step.out);
    }
  }
}

// The address is written in mixed case when the account is added and in lower case when the second
// key is issued, and both must reach one account. Its slug comes from the part before the @, in
// lower case and with the dot turned into a dash: Ann.Smith gives ann-smith.
TEST(CommandTest, AccountCommandsPrintKeysThatAuthenticate) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  Outcome add = Command({"account", "add", "Ann.Smith@example.com", "--name", "Ann", "--data", data});
  ASSERT_EQ(add.status, 0) << add.err;
  ASSERT_EQ(add.out.rfind("tk_", 0), 0u) << add.out;
  ASSERT_EQ(add.out.back(), '\n');
  Outcome again = Command({"account", "key", "ann.smith@example.com", "--data=" + data});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.out, add.out);

  SystemClock clock;
  auto service = SyncService::Open(data, clock);
  ASSERT_TRUE(service.ok());
  // Both keys must work, so issuing a second one does not revoke the first.
  for (const std::string& out : {add.out, again.out}) {
    // The last character is the line end, which is not part of the key.
    auto account = (*service)->Authenticate(out.substr(0, out.size() - 1));
    ASSERT_TRUE(account.ok() && account->has_value()) << out;
    EXPECT_EQ((*account)->slug, "ann-smith");
    EXPECT_EQ((*account)->name, "Ann");
  }
  // The key itself is stored nowhere in the data folder.
  std::string raw = tmp.Read("data/tomekeep.db");
  EXPECT_EQ(raw.find(add.out.substr(0, add.out.size() - 1)), std::string::npos);
}

TEST(CommandTest, PasswordsComeFromAFileOrStandardInputAndAreStoredOnlyHashed) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  tmp.Write("pw", "first secret\n");
  // The steps go through the sources of a password (a file, "-" and no flag at all) and through
  // its endings ("\n", "\r\n" and none). Cid starts without a password and gets one from passwd.
  // Ann's first password is replaced, so that the checks below can tell the new one from the old.
  // Dee, Eve and the unknown address must fail.
  const std::vector<Step> steps = {
      {{"account", "add", "ann@example.com", "--password-file", tmp.Path("pw")}, "", ""},
      {{"account", "add", "bob@example.com", "--password-file", "-"}, "", "", "second secret\r\n"},
      {{"account", "add", "cid@example.com"}, "", ""},
      {{"account", "passwd", "cid@example.com"},
       "cid@example.com has a new password\n",
       "",
       "third secret\n"},
      {{"account", "passwd", "ann@example.com", "--password-file=-"},
       "ann@example.com has a new password\n",
       "",
       "new first secret"},
      {{"account", "add", "dee@example.com", "--password-file", "-"}, "", "password too short", "short\n"},
      {{"account", "add", "eve@example.com", "--password-file", tmp.Path("missing")}, "", "missing"},
      {{"account", "passwd", "nobody@example.com"}, "", "no account \"nobody@example.com\"", "some secret"},
  };
  // A failing account command says why and prints no key.
  RunSteps(steps, data, [](const Outcome& r, const std::string& err) {
    EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  });

  SystemClock clock;
  auto service = SyncService::Open(data, clock);
  ASSERT_TRUE(service.ok());
  struct Want {
    std::string email, password;
    bool matches;
  };
  // Ann's old password must have stopped matching. Bob's must match only without the "\r", which
  // shows that both bytes of its "\r\n" ending were dropped.
  const Want wants[] = {
      {"ann@example.com", "new first secret", true}, {"ann@example.com", "first secret", false},
      {"bob@example.com", "second secret", true},    {"bob@example.com", "second secret\r", false},
      {"cid@example.com", "third secret", true},
  };
  for (const Want& w : wants) {
    auto check = CheckAccountPassword((*service)->storage(), w.email, w.password);
    // A wrong password is not an error: the check succeeds and reports `matches` as false.
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->matches, w.matches) << w.email << " " << w.password;
  }
  {
    // Lives in a block of its own, so that it is gone before the service it came from is
    // destroyed.
    auto s = (*service)->storage().Begin();
    ASSERT_TRUE(s.ok());
    for (const char* email : {"dee@example.com", "eve@example.com"}) {
      auto none = s->AccountByEmail(email);
      ASSERT_TRUE(none.ok());
      EXPECT_FALSE(none->has_value()) << email << ": a bad password makes no account";
    }
  }
  // The service is closed first, so the database file is no longer in use while its raw bytes are
  // searched.
  service->reset();
  std::string raw = tmp.Read("data/tomekeep.db");
  // "first secret" is also the end of "new first secret", so this search covers both of Ann's
  // passwords.
  for (const char* password : {"first secret", "second secret", "third secret"}) {
    EXPECT_EQ(raw.find(password), std::string::npos) << password;
  }
  // Finding the prefix of the hashes shows that the searched file does hold the password records,
  // so the searches above did not pass on a file without them.
  EXPECT_NE(raw.find("pbkdf2-sha256$"), std::string::npos);
}

// gc works on the data folder and says what it removed; content stored just now waits out the
// grace period, as an upload that has not recorded it yet would need.
TEST(CommandTest, GcReportsWhatItRemoved) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  {
    SystemClock clock;
    auto service = SyncService::Open(data, clock);
    ASSERT_TRUE(service.ok());
    // Put stores the content without any record that refers to it, so only its young age can keep
    // gc from removing it.
    ASSERT_TRUE((*service)->blobs().Put("not recorded yet").ok());
  }
  Outcome gc = Command({"gc", "--data", data});
  ASSERT_EQ(gc.status, 0) << gc.err;
  EXPECT_EQ(gc.out, "removed 0 blobs (0 bytes), 0 unfinished writes (0 bytes), 0 expired uploads\n");
  const std::string hash = platform::Sha256Hex("not recorded yet");
  // A blob's file is named by the SHA-256 of its content and lies in a folder named by the first
  // two digits of that hash. The test reads it straight from there, without asking the service.
  EXPECT_EQ(tmp.Read("data/blobs/" + hash.substr(0, 2) + "/" + hash), "not recorded yet");
}

TEST(CommandTest, BadInvocationsFailWithAMessage) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  // This account has to exist beforehand, or the case that adds the same address again would
  // succeed.
  ASSERT_EQ(Command({"account", "add", "gm@example.com", "--data", data}).status, 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  // The serve cases fail at different stages. "many" is no number and is refused while the flags
  // are parsed, whereas "10" for --lock-lifetime parses well and is refused for being under 15.
  // "nan" has a case of its own because each comparison with NaN is false, so a test such as x < 0
  // || x > 1 would let it through.
  const Case cases[] = {
      {{}, 2, "Usage:\n  tomekeep-server [command]"},
      {{"frobnicate"}, 1, "Error: unknown command \"frobnicate\" for \"tomekeep-server\""},
      {{"account", "frobnicate", "x@example.com"},
       1,
       "Error: unknown command \"frobnicate\" for \"tomekeep-server account\""},
      {{"account", "add", "--data", data}, 1, "Error: accepts 1 arg(s), received 0"},
      {{"project", "archive", "gm@example.com", "Keep"},
       1,
       "Error: unknown command \"archive\" for \"tomekeep-server project\""},
      {{"account", "add", "gm@example.com", "--data", data}, 1, "already exists"},
      {{"account", "add", "not-an-address", "--data", data}, 1, "invalid e-mail address"},
      {{"account", "key", "nobody@example.com", "--data", data}, 1, "no account"},
      {{"account", "add", "x@example.com", "--colour", "red"},
       1,
       "Error: unknown flag: --colour\nUsage:\n  tomekeep-server account add EMAIL [flags]"},
      {{"serve", "--listen", "nowhere", "--data", data}, 1, "HOST:PORT"},
      {{"serve", "--data"}, 1, "flag needs an argument: --data"},
      {{"serve", "--rate-limit", "-1", "--data", data},
       1,
       "--rate-limit wants a number of requests, got \"-1\""},
      {{"serve", "--lock-lifetime", "10", "--data", data},
       1,
       "--lock-lifetime wants at least 15 seconds, got \"10\""},
      {{"serve", "--rate-window", "0", "--data", data}, 1, "--rate-window wants a number of seconds, got \"0\""},
      {{"serve", "--daily-limit", "many", "--data", data},
       1,
       "invalid argument \"many\" for \"--daily-limit\" flag: strconv.ParseInt: parsing \"many\": invalid "
       "syntax"},
      {{"serve", "--fault-rate", "1.5", "--data", data},
       1,
       "--fault-rate wants a fraction from 0 to 1, got \"1.5\""},
      {{"serve", "--fault-rate", "nan", "--data", data},
       1,
       "--fault-rate wants a fraction from 0 to 1, got \"nan\""},
      {{"serve", "--fault-seed", "-3", "--data", data}, 1, "--fault-seed wants a whole number, got \"-3\""},
      {{"serve", "--releases", tmp.Path("none"), "--data", data}, 1, "not a folder"},
      {{"serve", "--open-signin=yes", "--data", data},
       1,
       "invalid argument \"yes\" for \"--open-signin\" flag"},
      {{"serve", "extra", "--data", data}, 1, "unknown command \"extra\" for \"tomekeep-server serve\""},
  };
  for (const Case& c : cases) {
    Outcome r = Command(c.args);
    EXPECT_EQ(r.status, c.status) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Standard output must stay empty even for the call without arguments, whose help goes to
    // standard error.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(CommandTest, HelpNamesEveryCommandAndFlag) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> wants;
  };
  // Help is reached through --help or -h, by naming a group alone, and through the help command.
  // Each way must succeed and write to standard output, unlike the call without arguments, which
  // gives status 2.
  const Case cases[] = {
      {{"--help"},
       {"Usage:\n  tomekeep-server [command]", "\n  account ", "\n  project ", "\n  serve ", "\n  share ",
        "\n  unshare "}},
      {{"account"},
       {"Usage:\n  tomekeep-server account\n  tomekeep-server account [command]", "\n  add ", "\n  key "}},
      {{"help", "account", "add"},
       {"Usage:\n  tomekeep-server account add EMAIL [flags]", "--data DIR", "--name NAME"}},
      {{"serve", "-h"},
       {"--listen HOST:PORT", "(default \"127.0.0.1:3000\")", "--open-signin", "--fault-rate fraction"}},
  };
  for (const Case& c : cases) {
    Outcome r = Command(c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    for (const std::string& want : c.wants)
      EXPECT_NE(r.out.find(want), std::string::npos) << want << "\n" << r.out;
  }
}

// The first line a command running on another thread writes to `out`, waiting up to 5 seconds.
std::string WaitForFirstLine(std::FILE* out) {
  std::string first;
  // 500 rounds of 10 ms make up the 5 seconds. Text without its "\n" counts as unfinished and is
  // read again from the start in the next round.
  for (int i = 0; i < 500 && first.find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::fflush(out);
    std::rewind(out);
    char buf[256] = {};
    // fgets gives null while the file is still empty, which leaves `first` empty and the loop
    // running. A line of more than 255 characters would come back cut off.
    first = std::fgets(buf, sizeof buf, out) != nullptr ? buf : "";
    // The command writes through this same stream and so shares its position. Going back to the
    // end makes its next output follow the first line and not overwrite it.
    std::fseek(out, 0, SEEK_END);
  }
  return first;
}

TEST(CommandTest, ServeAnnouncesTheChosenPortAndStops) {
  testing::TempDir tmp;
  std::atomic<bool> stop{false};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  // RunCommand returns 0, 1 or 2, so -1 shows that it has not returned. The thread writes this
  // variable and the test reads it only after the join, so it needs no lock.
  int status = -1;
  std::thread t([&] {
    status = RunCommand({"serve", "--listen", "127.0.0.1:0", "--data", tmp.Path("d")}, out, err, stop);
  });
  std::string first = WaitForFirstLine(out);
  // Has to come before the join, because serve returns only once `stop` is true.
  stop = true;
  t.join();
  EXPECT_EQ(status, 0) << Slurp(err);
  EXPECT_EQ(first.rfind("listening on http://127.0.0.1:", 0), 0u) << first;
  // The expected prefix is 30 characters long, so substr(30) is the port with the line end. "0\n"
  // would mean that the 0 asked for was printed and not the port the system chose.
  EXPECT_NE(first.substr(30), "0\n");
  std::fclose(out);
}

TEST(CommandTest, ServeTakesItsLimitsAndReleaseFolderFromFlags) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  Outcome add = Command({"account", "add", "gm@example.com", "--data", data});
  ASSERT_EQ(add.status, 0) << add.err;
  std::string key = add.out.substr(0, add.out.size() - 1);
  tmp.Write("releases/latest.json", R"({"version":"1.0","binaries":{"linux-amd64":{"url":"vq"}}})");

  std::atomic<bool> stop{false};
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  int status = -1;
  std::thread t([&] {
    status = RunCommand({"serve", "--listen", "127.0.0.1:0", "--data", data, "--rate-limit", "1",
                         "--fault-rate", "0", "--fault-seed", "9", "--releases", tmp.Path("releases")},
                        out, err, stop);
  });
  std::string first = WaitForFirstLine(out);
  ASSERT_EQ(first.rfind("listening on ", 0), 0u) << first;
  std::string base = first.substr(std::string("listening on ").size());
  // Drops the line end, which would otherwise become part of the address.
  base.pop_back();
  httplib::Client cli(base);
  auto manifest = cli.Get("/downloads/latest/latest.json");
  ASSERT_TRUE(manifest);
  EXPECT_EQ(manifest->status, 200);
  // The file on disk names its binary by the bare word "vq"; the served manifest must name it by a
  // full address below the one the server announced.
  EXPECT_NE(manifest->body.find(base + "/downloads/latest/vq"), std::string::npos) << manifest->body;
  httplib::Headers headers = {{"x-api-key", key}};
  // With a limit of one request, the first call passes and the second gets 429. The manifest was
  // fetched without a key before this and must not have used up the account's allowance.
  auto allowed = cli.Get("/api/sync/projects", headers);
  auto refused = cli.Get("/api/sync/projects", headers);
  ASSERT_TRUE(allowed && refused);
  EXPECT_EQ(allowed->status, 200);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->get_header_value("X-RateLimit-Limit"), "1");
  stop = true;
  t.join();
  EXPECT_EQ(status, 0) << Slurp(err);
  std::fclose(out);
}

// The server killed while clients upload documents and pictures, again and again on one data
// folder: every write it answered is there, with its content, and no record it made, answered or
// not, refers to a content that is missing or not whole.
TEST(CommandTest, KilledServerLosesNoAcknowledgedWriteAndLeavesNoRowWithoutItsBlob) {
  // The server has to be a separate process here, since a thread cannot be killed on its own. Its
  // program is found through the build folder, and without that the test is skipped, not failed.
  auto build = platform::GetEnv("VQ_BUILD_DIR");
  if (!build) GTEST_SKIP() << "VQ_BUILD_DIR is not set (run through ctest)";
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  Outcome add = Command({"account", "add", "crash@example.com", "--data", data});
  ASSERT_EQ(add.status, 0) << add.err;
  const std::string key = add.out.substr(0, add.out.size() - 1);
  const httplib::Headers headers = {{"x-api-key", key}};
  // Set in the first round and kept, so that all rounds upload to one project.
  std::string id;
  // Declared outside the loop, so each round also checks the writes that earlier rounds were
  // promised, after further kills.
  std::map<std::string, std::string> acknowledged;  // path -> content

  for (int kill = 0; kill < 3; ++kill) {
    SCOPED_TRACE(fmt::format("kill {}", kill));
    platform::ProcessSpec spec;
    spec.argv = {filepath::Join(*build, "apps/tomekeep-server/tomekeep-server"),
                 "serve",
                 "--data",
                 data,
                 "--listen",
                 "127.0.0.1:0"};
    spec.stdin_mode = platform::Stdio::kNull;
    spec.stderr_mode = platform::Stdio::kNull;
    auto proc = platform::Process::Start(spec);
    ASSERT_TRUE(proc.ok()) << proc.error().message();
    // Waits for the line with the address, as port 0 leaves the choice of port to the system and
    // the clients need to know it.
    auto line = (*proc)->ReadLine();
    ASSERT_TRUE(line.ok()) << line.error().message();
    ASSERT_EQ(line->rfind("listening on ", 0), 0u) << *line;
    const std::string base = line->substr(std::string("listening on ").size());
    if (id.empty()) {
      httplib::Client cli(base);
      // A diff that names a project creates it, and the reply carries the id that the uploads must
      // send.
      auto diff = cli.Post("/api/sync/diff", headers, R"({"projectName":"P","files":[],"holder":"pc"})",
                           "application/json");
      ASSERT_TRUE(diff && diff->status == 200);
      id = Json::parse(diff->body)["projectId"];
    }

    // Clients upload until the server is gone: batches of documents, and pictures one by one.
    std::mutex mu;
    // Atomic because the main thread polls it without taking `mu`, which guards `acknowledged`.
    std::atomic<int> answers{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 4; ++c) {
      // `c` is copied, as the loop goes on changing it while the threads run. What is captured by
      // reference outlives the threads, since they are joined before the round ends.
      clients.emplace_back([&, c] {
        httplib::Client http(base);
        for (int round = 0;; ++round) {
          // Filled before the request goes out but merged only after the answer. An upload cut off
          // by the kill may or may not have been stored, so it must not count as acknowledged.
          std::map<std::string, std::string> sent;
          auto send = [&]() -> httplib::Result {
            // Clients 0 and 2 send batches of five documents, clients 1 and 3 one picture at a
            // time, so both kinds of upload are under way when the kill comes.
            if (c % 2 == 0) {
              Json files = Json::array();
              for (int i = 0; i < 5; ++i) {
                // The numbers of the kill, client, round and document make each path unique, for
                // example k1/c2/d7-4.md. No upload replaces another, so the content remembered for
                // a path stays the one expected.
                std::string path = fmt::format("k{}/c{}/d{}-{}.md", kill, c, round, i);
                std::string content = fmt::format("# {}\n{}\n", path, std::string(200, 'x'));
                files.push_back(
                    {{"path", path}, {"hash", platform::Sha256Hex(content)}, {"content", content}});
                sent[path] = content;
              }
              return http.Post("/api/sync/upload-batch", headers,
                               Marshal(Json{{"projectId", id}, {"files", files}}), "application/json");
            }
            std::string path = fmt::format("k{}/c{}/p{}.png", kill, c, round);
            // The path inside the content gives each picture a hash, and so a blob, of its own.
            std::string content = "\x89PNG\r\n\x1a\n" + path + std::string(5000, 'p');
            httplib::MultipartFormDataItems items = {{"projectId", id, "", ""},
                                                     {"path", path, "", ""},
                                                     {"hash", platform::Sha256Hex(content), "", ""},
                                                     {"file", content, "p.png", "application/octet-stream"}};
            sent[path] = content;
            return http.Post("/api/sync/upload", headers, items);
          };
          httplib::Result res = send();
          if (!res) return;  // the server is gone
          // An answer that does arrive must be a success. A failed ASSERT here leaves only the
          // lambda, which ends this one client.
          ASSERT_EQ(res->status, 200) << res->body;
          std::lock_guard lock(mu);
          acknowledged.merge(sent);
          ++answers;
        }
      });
    }
    // Killed in the middle of the uploads, once a good number were answered.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The deadline keeps stalled uploads from hanging the test; the count checked after the join
    // then reports them.
    while (answers < 30 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_OK((*proc)->Kill());
    (void)(*proc)->Communicate();
    // The clients loop until a request fails, so they can be joined only after the server was
    // killed.
    for (std::thread& t : clients) t.join();
    // Checked after the join, because leaving the test while a std::thread is still joinable would
    // call std::terminate.
    ASSERT_GE(answers, 30) << "the uploads stopped before the kill";

    SystemClock clock;
    // Opens the folder as the killed process left it, with no repair step in between.
    auto service = SyncService::Open(data, clock);
    ASSERT_TRUE(service.ok()) << service.error().message();
    auto account = (*service)->Authenticate(key);
    ASSERT_TRUE(account.ok() && account->has_value());
    protocol::DownloadRequest req;
    req.ProjectID = id;
    for (const auto& [path, content] : acknowledged) req.Paths.push_back(path);
    // Asks the service directly, as no server is running at this point.
    Reply got = (*service)->downloads().Download(**account, "", req, "http://unused");
    ASSERT_EQ(got.status, 200);
    // An acknowledged write that was lost would make the reply shorter than the list of paths
    // asked for.
    ASSERT_EQ(got.body["files"].size(), acknowledged.size());
    for (const Json& f : got.body["files"]) {
      const std::string path = f["path"];
      EXPECT_EQ(f["contentHash"], platform::Sha256Hex(acknowledged.at(path))) << path;
      // Only documents have their content compared here. Pictures are compared by the recorded
      // hash, and their stored bytes are read further down.
      if (path.ends_with(".md")) {
        EXPECT_EQ(f["content"], acknowledged.at(path)) << path;
      }
    }

    // Every live entry and every version, answered or not, has its content whole.
    auto s = (*service)->storage().Begin();
    ASSERT_OK(s);
    std::vector<std::pair<std::string, std::string>> refs;  // (path, hash)
    auto files = s->ListFiles(id);
    ASSERT_OK(files);
    for (const FileRow& row : *files) {
      if (row.kind == EntryKind::kFile) refs.emplace_back(row.path, row.hash);
    }
    auto summaries = s->VersionSummaries(id);
    ASSERT_OK(summaries);
    for (const FileVersionSummary& summary : *summaries) {
      auto versions = s->Versions(summary.file_id);
      ASSERT_OK(versions);
      for (const VersionRow& v : *versions) refs.emplace_back(v.path, v.hash);
    }
    // Each acknowledged file brings at least its live entry and one version, hence the factor of
    // two: 40 files need 80 references or more. Uploads that were stored but never answered can
    // add to that.
    EXPECT_GE(refs.size(), 2 * acknowledged.size());
    for (const auto& [path, hash] : refs) {
      auto blob = (*service)->blobs().Read(hash);
      ASSERT_TRUE(blob.ok()) << path << ": " << blob.error().message();
      // Hashing the bytes again finds a blob that is there and readable but was cut short by the
      // kill.
      EXPECT_EQ(platform::Sha256Hex(*blob), hash) << path;
    }
  }
}

TEST(CommandTest, ShareUnshareAndProjectStates) {
  testing::TempDir tmp;
  std::string data = tmp.Path("data");
  Outcome gm = Command({"account", "add", "gm@example.com", "--data", data});
  ASSERT_EQ(gm.status, 0);
  ASSERT_EQ(Command({"account", "add", "pc@example.com", "--data", data}).status, 0);
  {
    SystemClock clock;
    auto service = SyncService::Open(data, clock);
    ASSERT_TRUE(service.ok());
    auto owner = (*service)->Authenticate(gm.out.substr(0, gm.out.size() - 1));
    ASSERT_TRUE(owner.ok() && owner->has_value());
    // None of the account, share or project commands creates a project, so a diff by the owner
    // makes "Keep" before the steps run.
    protocol::DiffRequest full;
    full.ProjectName = "Keep";
    full.Holder = "gm-pc";
    ASSERT_EQ((*service)->diffs().Diff(**owner, "", full).status, 200);
  }
  // Each line printed depends on the grants left by the steps before it: two folders, then one,
  // then nothing, then the whole project. A folder may be given with or without its final slash,
  // so "Maps/" takes back what was granted as "Maps". The slash is added before the path is
  // checked, which is why "../up" is reported as "../up/". The project is superseded first and
  // handed off afterwards, so the later state must replace the earlier one.
  const std::vector<Step> steps = {
      {{"share", "gm@example.com", "Keep", "pc@example.com", "Library/NPCs/", "Maps"},
       "pc@example.com now holds Library/NPCs, Maps of \"Keep\" (gm@example.com)\n"},
      {{"unshare", "gm@example.com", "Keep", "pc@example.com", "Maps/"},
       "pc@example.com now holds Library/NPCs of \"Keep\" (gm@example.com)\n"},
      {{"unshare", "gm@example.com", "Keep", "pc@example.com"},
       "pc@example.com now holds nothing of \"Keep\" (gm@example.com)\n"},
      {{"share", "gm@example.com", "Keep", "pc@example.com"},
       "pc@example.com now holds the whole project of \"Keep\" (gm@example.com)\n"},
      {{"share", "gm@example.com", "Keep"}, "", "requires at least 3 arg(s), only received 2"},
      {{"share", "gm@example.com", "Nope", "pc@example.com"},
       "",
       "\"gm@example.com\" has no project \"Nope\""},
      {{"share", "gm@example.com", "Keep", "pc@example.com", "../up"},
       "",
       "invalid path \"../up/\": \".\" or \"..\" segment"},
      {{"unshare", "gm@example.com", "Keep", "nobody@example.com"}, "", "no account \"nobody@example.com\""},
      {{"project", "handoff", "gm@example.com"}, "", "accepts 2 arg(s), received 1"},
      {{"project", "supersede", "gm@example.com", "Keep"},
       "\"Keep\" (gm@example.com) is superseded: every later sync of it is refused\n"},
      {{"project", "handoff", "gm@example.com", "Keep"},
       "\"Keep\" (gm@example.com) is handed off: every later sync of it is refused\n"},
      {{"serve", "--plan-projects", "-1"}, "", "--plan-projects wants a number of projects, got \"-1\""},
      {{"serve", "--plan-projects", "some"}, "", "invalid argument \"some\" for \"--plan-projects\" flag"},
  };
  // A mistaken invocation names its fault and shows the usage.
  RunSteps(steps, data, [](const Outcome& r, const std::string& err) {
    // rfind at position 0 matches only at the start, so the fault must be the first thing written,
    // ahead of the usage.
    EXPECT_EQ(r.err.rfind("Error: " + err, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nUsage:\n  tomekeep-server "), std::string::npos) << "usage follows";
  });
  SystemClock clock;
  auto service = SyncService::Open(data, clock);
  ASSERT_TRUE(service.ok());
  auto s = (*service)->storage().Begin();
  ASSERT_TRUE(s.ok());
  auto pc = s->AccountByEmail("pc@example.com");
  // Gm's account was the first one made in this fresh folder, so its id is 1.
  auto keep = s->ProjectByName(1, "Keep");
  ASSERT_TRUE(pc.ok() && pc->has_value() && keep.ok() && keep->has_value());
  EXPECT_EQ((*keep)->state, ProjectState::kHandedOff);
  EXPECT_EQ(*s->SharedFolders((*keep)->id, (*pc)->id), std::vector<std::string>{""});
}

TEST(CommandTest, ServeOpensSigninToOtherMachinesOnlyWhenAsked) {
  // The server listens on loopback here, so a proxy's header stands for a remote browser.
  for (bool open : {false, true}) {
    SCOPED_TRACE(open ? "--open-signin" : "default");
    testing::TempDir tmp;
    std::vector<std::string> args = {"serve", "--listen", "127.0.0.1:0", "--data", tmp.Path("data")};
    if (open) args.push_back("--open-signin");
    std::atomic<bool> stop{false};
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int status = -1;
    std::thread t([&] { status = RunCommand(args, out, err, stop); });
    std::string first = WaitForFirstLine(out);
    // Stays -1 when no address was announced or the request failed. It equals neither expected
    // status, so the last check then fails.
    int page_status = -1;
    // A missing or partial line is skipped, so that the code below still stops the server and
    // joins its thread.
    if (first.starts_with("listening on ") && first.ends_with("\n")) {
      // "listening on " has 13 characters and the line end is one more, so taking 14 off the
      // length leaves the bare address.
      httplib::Client cli(first.substr(13, first.size() - 14));
      auto page =
          cli.Get("/cli-auth?port=4321", {{"Host", "app.localhost"}, {"X-Forwarded-For", "192.0.2.7"}});
      if (page) page_status = page->status;
    }
    // The server stops before anything is checked, so a failed check never leaves it running.
    stop = true;
    t.join();
    EXPECT_EQ(status, 0) << Slurp(err);
    std::fclose(out);
    EXPECT_EQ(page_status, open ? 200 : 403) << first;
  }
}

}  // namespace
}  // namespace vq::server
