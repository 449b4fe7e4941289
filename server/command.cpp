#include "server/command.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <map>
#include <thread>

#include "base/text.h"
#include "platform/env.h"
#include "platform/fs.h"
#include "platform/path.h"
#include "server/http_server.h"
#include "server/project_admin.h"
#include "server/sync_service.h"

namespace vq::server {

namespace {

constexpr std::string_view kUsage =
    "usage:\n"
    "  tomekeep-server serve [--data DIR] [--listen HOST:PORT]\n"
    "      [--rate-limit N] [--daily-limit N] [--fault-rate F] [--fault-seed S] [--releases DIR]\n"
    "      [--open-signin]\n"
    "      [--plan-projects N]\n"
    "  tomekeep-server account add EMAIL [--name NAME] [--data DIR]\n"
    "  tomekeep-server account key EMAIL [--data DIR]\n"
    "  tomekeep-server share OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...] [--data DIR]\n"
    "  tomekeep-server unshare OWNER_EMAIL PROJECT GRANTEE_EMAIL [FOLDER...] [--data DIR]\n"
    "  tomekeep-server project handoff|supersede OWNER_EMAIL PROJECT [--data DIR]\n";

struct Parsed {
  std::vector<std::string> positional;
  std::map<std::string, std::string> flags;
};

// Splits arguments into positionals, the allowed "--flag VALUE" (or "--flag=VALUE") pairs and the
// allowed switches ("--switch", with no value).
Result<Parsed> Parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> allowed,
                     std::initializer_list<std::string_view> switches = {}) {
  Parsed p;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.rfind("--", 0) != 0) {
      p.positional.push_back(a);
      continue;
    }
    std::string name = a.substr(2), value;
    size_t eq = name.find('=');
    if (std::find(switches.begin(), switches.end(), name.substr(0, eq)) != switches.end()) {
      if (eq != std::string::npos) return Errorf("flag --{} takes no value", name.substr(0, eq));
      p.flags[name] = "";
      continue;
    }
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      return Errorf("flag --{} needs a value", name);
    }
    if (std::find(allowed.begin(), allowed.end(), name) == allowed.end()) return Errorf("unknown flag --{}", name);
    p.flags[name] = value;
  }
  return p;
}

Result<std::string> DataDir(const Parsed& p) {
  auto it = p.flags.find("data");
  if (it != p.flags.end() && !it->second.empty()) return it->second;
  VQ_ASSIGN_OR_RETURN(std::string base, platform::UserDataDir());
  return filepath::Join(base, "tomekeep-server");
}

Result<std::pair<std::string, int>> ParseListen(const std::string& listen) {
  size_t colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) return Errorf("--listen wants HOST:PORT, got {}", listen);
  int port = -1;
  std::string_view digits = std::string_view(listen).substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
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

// The test tools of serve: rate limits, injected faults and the release folder.
Result<HttpOptions> ParseHttpOptions(const Parsed& p) {
  HttpOptions o;
  auto flag = [&](const char* name) -> const std::string* {
    auto it = p.flags.find(name);
    return it != p.flags.end() ? &it->second : nullptr;
  };
  for (auto [name, limit] : {std::pair{"rate-limit", &o.limits.per_minute}, {"daily-limit", &o.limits.per_day}}) {
    if (const std::string* v = flag(name)) {
      VQ_ASSIGN_OR_RETURN(*limit, ParseNumber<int64_t>(name, *v, "a number of requests"));
      if (*limit < 0) return Errorf("--{} wants a number of requests, got {}", name, Quote(*v));
    }
  }
  if (const std::string* v = flag("fault-rate")) {
    VQ_ASSIGN_OR_RETURN(o.faults.rate, ParseNumber<double>("fault-rate", *v, "a fraction from 0 to 1"));
    if (!(o.faults.rate >= 0 && o.faults.rate <= 1)) {
      return Errorf("--fault-rate wants a fraction from 0 to 1, got {}", Quote(*v));
    }
  }
  if (const std::string* v = flag("fault-seed")) {
    VQ_ASSIGN_OR_RETURN(o.faults.seed, ParseNumber<uint64_t>("fault-seed", *v, "a whole number"));
  }
  if (const std::string* v = flag("releases")) {
    if (!platform::IsDir(platform::FileSystem::Default(), *v)) return Errorf("--releases {}: not a folder", Quote(*v));
    o.releases_dir = *v;
  }
  if (p.flags.count("open-signin") != 0) o.signin_peers = SigninPeers::kAny;
  return o;
}

Error Serve(const Parsed& p, std::FILE* out, const std::atomic<bool>& stop) {
  VQ_ASSIGN_OR_RETURN(std::string data, DataDir(p));
  auto it = p.flags.find("listen");
  VQ_ASSIGN_OR_RETURN(auto addr, ParseListen(it != p.flags.end() ? it->second : "127.0.0.1:3000"));
  VQ_ASSIGN_OR_RETURN(HttpOptions http_options, ParseHttpOptions(p));
  ServiceOptions options;
  if (auto plan = p.flags.find("plan-projects"); plan != p.flags.end()) {
    VQ_ASSIGN_OR_RETURN(options.plan_projects,
                        ParseNumber<int64_t>("plan-projects", plan->second, "a number of projects"));
    if (options.plan_projects < 0) {
      return Errorf("--plan-projects wants a number of projects, got {}", Quote(plan->second));
    }
  }
  SystemClock clock;
  VQ_ASSIGN_OR_RETURN(auto service, SyncService::Open(data, clock, options));
  HttpServer http(*service, HttpServer::Logging::kStderr, std::move(http_options));
  VQ_ASSIGN_OR_RETURN(int port, http.Bind(addr.first, addr.second));
  fmt::print(out, "listening on http://{}:{}\n", addr.first, port);
  std::fflush(out);
  std::thread watcher([&] {
    http.WaitUntilServing();
    while (!stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    http.Stop();
  });
  Error err = http.Serve();
  watcher.join();
  return err;
}

Error AccountCommand(const Parsed& p, std::FILE* out) {
  if (p.positional.size() != 3) return Errorf("account {} wants one EMAIL", p.positional.size() > 1 ? p.positional[1] : "");
  const std::string& verb = p.positional[1];
  const std::string& email = p.positional[2];
  VQ_ASSIGN_OR_RETURN(std::string data, DataDir(p));
  SystemClock clock;
  VQ_ASSIGN_OR_RETURN(auto service, SyncService::Open(data, clock));
  std::string key;
  if (verb == "add") {
    auto name = p.flags.find("name");
    VQ_ASSIGN_OR_RETURN(key, service->AddAccount(email, name != p.flags.end() ? name->second : ""));
  } else if (verb == "key") {
    if (p.flags.count("name") != 0) return Errorf("account key takes no --name");
    VQ_ASSIGN_OR_RETURN(key, service->IssueKey(email));
  } else {
    return Errorf("unknown command account {}", verb);
  }
  fmt::print(out, "{}\n", key);
  return Error();
}

// Shares and project states, changed on the data folder's database.
Error ProjectCommand(const Parsed& p, std::FILE* out) {
  VQ_ASSIGN_OR_RETURN(std::string data, DataDir(p));
  SystemClock clock;
  VQ_ASSIGN_OR_RETURN(auto service, SyncService::Open(data, clock));
  return RunProjectCommand(service->storage(), p.positional, out);
}

}  // namespace

int RunCommand(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
               const std::atomic<bool>& stop) {
  if (args.empty() || args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
    fmt::print(args.empty() ? err : out, "{}", kUsage);
    return args.empty() ? 2 : 0;
  }
  Error failure;
  if (args[0] == "serve") {
    auto p = Parse(args, {"data", "listen", "rate-limit", "daily-limit", "fault-rate", "fault-seed", "releases",
                           "plan-projects"},
                   {"open-signin"});
    failure = p.ok() ? (p->positional.size() == 1 ? Serve(*p, out, stop) : Errorf("serve takes no arguments"))
                     : p.error();
  } else if (args[0] == "account") {
    auto p = Parse(args, {"data", "name"});
    failure = p.ok() ? AccountCommand(*p, out) : p.error();
  } else if (args[0] == "share" || args[0] == "unshare" || args[0] == "project") {
    auto p = Parse(args, {"data"});
    failure = p.ok() ? ProjectCommand(*p, out) : p.error();
  } else {
    failure = Errorf("unknown command {}", args[0]);
  }
  if (failure.ok()) return 0;
  fmt::print(err, "Error: {}\n{}", failure.message(), kUsage);
  return 1;
}

}  // namespace vq::server
