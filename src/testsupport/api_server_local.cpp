// ApiServer on Linux: a TestServer in the test process.
#include "testsupport/api_server.h"
#include "testsupport/server_fixture.h"

namespace vq::testing {

namespace {

class LocalApiServer final : public ApiServer {
 public:
  // The base class is initialised before server_, so the address and key are read while `server`
  // still owns the object; the move that empties it comes after.
  explicit LocalApiServer(std::unique_ptr<TestServer> server)
      : ApiServer(server->base_url(), server->api_key()), server_(std::move(server)) {}

 private:
  std::unique_ptr<TestServer> server_;
};

}  // namespace

Result<std::unique_ptr<ApiServer>> ApiServer::Start() {
  VQ_ASSIGN_OR_RETURN(std::unique_ptr<TestServer> server, TestServer::Start());
  return std::unique_ptr<ApiServer>(new LocalApiServer(std::move(server)));
}

}  // namespace vq::testing
