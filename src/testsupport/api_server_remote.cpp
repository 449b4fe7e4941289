// ApiServer on Windows: an account of the Linux tomekeep-server that ctest started.
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/fs.h"
#include "testsupport/api_server.h"

namespace vq::testing {

namespace {

class RemoteApiServer final : public ApiServer {
 public:
  RemoteApiServer(std::string base_url, std::string api_key)
      : ApiServer(std::move(base_url), std::move(api_key)) {}
};

// Splits at '\n' and drops empty lines: "a\n\nb\n" gives "a" and "b". An index into the result
// therefore counts only the lines that hold text.
std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty()) lines.emplace_back(line);
    // The last line may have no '\n'. npos + 1 would wrap to 0, remove nothing and loop forever,
    // so the whole rest is removed instead.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

}  // namespace

Result<std::unique_ptr<ApiServer>> ApiServer::Start() {
  std::string dir = platform::GetEnv("VQ_TEST_SERVER").value_or("");
  if (dir.empty()) {
    return Error::New(
        "VQ_TEST_SERVER is not set: these tests talk to the Linux tomekeep-server ctest starts");
  }
  auto& fs = platform::FileSystem::Default();
  VQ_ASSIGN_OR_RETURN(std::string url, fs.ReadFile(dir + "/url"));
  VQ_ASSIGN_OR_RETURN(std::string keys, fs.ReadFile(dir + "/keys"));
  std::vector<std::string> lines = Lines(url);
  if (lines.empty()) return Error::New("the test server wrote no address");
  // A claim is a folder: only one Start, in any process, makes it.
  std::vector<std::string> accounts = Lines(keys);
  // The account's index names its claim folder. With claim-0 and claim-1 already there, Mkdir
  // fails twice, then makes claim-2, and accounts[2] is handed out. Nothing here removes a claim,
  // so each successful Start uses up one account.
  for (std::size_t i = 0; i < accounts.size(); ++i) {
    if (fs.Mkdir(dir + "/claim-" + std::to_string(i), 0700).ok()) {
      return std::unique_ptr<ApiServer>(new RemoteApiServer(lines.front(), accounts[i]));
    }
  }
  return Errorf("all {} accounts of the test server are taken", accounts.size());
}

}  // namespace vq::testing
