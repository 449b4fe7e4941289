/*
 * Turns the flags of serve into options and runs the sync service behind an HTTP server until the
 * caller's stop flag is set. AddServeCommand declares the flags, and Serve and ParseHttpOptions
 * read them back by the same names, so a renamed flag must change in both places. Bad flag values
 * are refused before the service is opened or a port is bound. While serving, the calling thread
 * blocks in the server and a second thread polls the stop flag.
 */
#include "server/serve_command.h"

#include <charconv>
#include <chrono>
#include <ostream>
#include <thread>

#include "base/text.h"
#include "platform/fs.h"
#include "server/data_folder.h"
#include "server/http_server.h"

namespace vq::server {

namespace {

using cmdline::Command;

// Splits at the last colon, so an IPv6 address keeps its own: "[::1]:3000" gives host "[::1]" and
// port 3000. An empty host is refused.
Result<std::pair<std::string, int>> ParseListen(const std::string& listen) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return Errorf("--listen wants HOST:PORT, got {}", listen);
  int port = -1;
  std::string_view digits = std::string_view(listen).substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  // The whole rest must be digits: "80x" stops short of the end, an empty port or an overflow sets
  // `ec`, and a minus sign parses but fails the range. Port 0 is allowed and asks for a free port.
  if (ec != std::errc() || end != digits.data() + digits.size() || port < 0 || port > 65535) {
    return Errorf("--listen wants HOST:PORT, got {}", listen);
  }
  return std::make_pair(listen.substr(0, colon), port);
}

// A whole number of the given type from the whole of `text`.
template <class T>
Result<T> ParseNumber(std::string_view flag, const std::string& text, std::string_view what) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return Errorf("--{} wants {}, got {}", flag, what, Quote(text));
  }
  return value;
}

// In seconds: five more than the ten-second renewal interval of the clients, so a slightly late
// renewal still finds its lock.
constexpr int64_t kShortestLockLifetime = 15;

// The value of a count flag, which may not be negative.
Result<int64_t> Count(const Command& cmd, std::string_view flag, std::string_view what) {
  // Zero passes, since it means "no limit" for most of these flags; a flag that cannot take zero
  // must refuse it itself.
  VQ_ASSIGN_OR_RETURN(int64_t n, cmd.GetInt(flag));
  if (n < 0) return Errorf("--{} wants {}, got {}", flag, what, Quote(std::to_string(n)));
  return n;
}

// The test tools of serve: rate limits, injected faults and the release folder; and who may
// sign in.
Result<HttpOptions> ParseHttpOptions(const Command& cmd) {
  HttpOptions o;
  VQ_ASSIGN_OR_RETURN(o.limits.burst, Count(cmd, "rate-limit", "a number of requests"));
  VQ_ASSIGN_OR_RETURN(int64_t window, Count(cmd, "rate-window", "a number of seconds"));
  if (window == 0) return Errorf("--rate-window wants a number of seconds, got {}", Quote("0"));
  o.limits.burst_window = std::chrono::seconds(window);
  VQ_ASSIGN_OR_RETURN(o.limits.per_day, Count(cmd, "daily-limit", "a number of requests"));
  VQ_ASSIGN_OR_RETURN(std::string rate, cmd.GetString("fault-rate"));
  // An empty string means the flag was not given, and the default in HttpOptions stands.
  if (!rate.empty()) {
    VQ_ASSIGN_OR_RETURN(o.faults.rate, ParseNumber<double>("fault-rate", rate, "a fraction from 0 to 1"));
    // Written as a negated range because from_chars accepts "nan": both comparisons are then false
    // and the value is refused, where `rate < 0 || rate > 1` would let it pass.
    if (!(o.faults.rate >= 0 && o.faults.rate <= 1)) {
      return Errorf("--fault-rate wants a fraction from 0 to 1, got {}", Quote(rate));
    }
  }
  VQ_ASSIGN_OR_RETURN(std::string seed, cmd.GetString("fault-seed"));
  if (!seed.empty()) {
    VQ_ASSIGN_OR_RETURN(o.faults.seed, ParseNumber<uint64_t>("fault-seed", seed, "a whole number"));
  }
  VQ_ASSIGN_OR_RETURN(o.releases_dir, cmd.GetString("releases"));
  if (!o.releases_dir.empty() && !platform::IsDir(platform::FileSystem::Default(), o.releases_dir)) {
    return Errorf("--releases {}: not a folder", Quote(o.releases_dir));
  }
  VQ_ASSIGN_OR_RETURN(bool open_signin, cmd.GetBool("open-signin"));
  if (open_signin) o.signin_peers = SigninPeers::kAny;
  VQ_ASSIGN_OR_RETURN(bool open_signup, cmd.GetBool("open-signup"));
  if (open_signup) o.signup = Signup::kOpen;
  return o;
}

Error Serve(const Command& cmd, const std::atomic<bool>& stop) {
  VQ_ASSIGN_OR_RETURN(std::string data, DataFolder(cmd));
  VQ_ASSIGN_OR_RETURN(std::string listen, cmd.GetString("listen"));
  VQ_ASSIGN_OR_RETURN(auto addr, ParseListen(listen));
  VQ_ASSIGN_OR_RETURN(HttpOptions http_options, ParseHttpOptions(cmd));
  ServiceOptions options;
  VQ_ASSIGN_OR_RETURN(options.plan_projects, Count(cmd, "plan-projects", "a number of projects"));
  VQ_ASSIGN_OR_RETURN(int64_t lock_seconds, cmd.GetInt("lock-lifetime"));
  // Clients renew their lock every ten seconds; a shorter life would take it from a live pass.
  if (lock_seconds < kShortestLockLifetime) {
    return Errorf("--lock-lifetime wants at least {} seconds, got {}", kShortestLockLifetime,
                  Quote(std::to_string(lock_seconds)));
  }
  options.lock_lifetime = std::chrono::seconds(lock_seconds);
  // Declared before the service, and the service before the server, so that each outlives what is
  // built on it.
  SystemClock clock;
  VQ_ASSIGN_OR_RETURN(auto service, SyncService::Open(data, clock, options));
  HttpServer http(*service, HttpServer::Logging::kStderr, std::move(http_options));
  // Yields the port actually bound, which with port 0 differs from the one asked for; the line
  // printed next must show this one.
  VQ_ASSIGN_OR_RETURN(int port, http.Bind(addr.first, addr.second));
  // Flushed so that a program reading the output through a pipe gets the address at once.
  cmd.Out() << "listening on http://" << addr.first << ":" << port << "\n" << std::flush;
  std::thread watcher([&] {
    // Without this wait, a stop flag that is already set could lead to Stop before Serve has
    // begun.
    http.WaitUntilServing();
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    http.Stop();
  });
  Error err = http.Serve();
  // Needed before returning: the thread uses `http` by reference, and destroying a thread that is
  // still joinable ends the process.
  watcher.join();
  return err;
}

}  // namespace

void AddServeCommand(Command& root, const std::atomic<bool>& stop) {
  Command& serve = root.AddCommand(std::make_unique<Command>(
      "serve", "Run the sync service",
      "Run the sync service on the data folder until interrupted. The first line of standard output names\n"
      "the address served."));
  serve.args = cmdline::NoArgs();
  // Holds `stop` by reference, so the flag must outlive the command.
  serve.run = [&stop](Command& cmd, const std::vector<std::string>&) { return Serve(cmd, stop); };
  AddDataFlag(serve);
  cmdline::FlagSet& flags = serve.Flags();
  flags.String("listen", "", "127.0.0.1:3000", "the `HOST:PORT` to serve on; port 0 picks a free port");
  flags.Bool("open-signin", "", false,
             "let other machines use the sign-in page (default: this machine only)");
  flags.Bool("open-signup", "", false,
             "let the sign-in page make an account for a new address (default: only account add does)");
  flags.Int("plan-projects", "", 0,
            "refuse a new project to an account that owns `N` active ones (402); 0: no limit");
  flags.Int("lock-lifetime", "", 60,
            "free a sync lock `SECONDS` after its last renewal, as when its client was killed");
  flags.Int("rate-limit", "", 0, "allow `N` API requests per account in any minute (429); 0: no limit");
  flags.Int("rate-window", "", 60, "count --rate-limit's requests over `SECONDS` instead of a minute");
  flags.Int("daily-limit", "", 0, "allow `N` API requests per account per UTC day (429); 0: no limit");
  // The fault flags are strings so that "" can mean "not given" and ParseNumber can read a
  // fraction or a full unsigned 64-bit seed.
  flags.String("fault-rate", "", "",
               "answer this `fraction` of API requests with a 503 or a dropped connection (default 0)");
  flags.String("fault-seed", "", "", "`seed` of the generator that draws the faults (default 0)");
  flags.String("releases", "", "", "serve `DIR`'s latest.json and files under /downloads/latest/");
}

}  // namespace vq::server
