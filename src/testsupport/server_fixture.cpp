/*
 * Runs a sync service behind an HTTP server on a free loopback port, served from a background
 * thread. Launch builds service, server and thread in that order, and Restart runs Stop and then
 * Launch on the same data folder and clock.
 */
#include "testsupport/server_fixture.h"

namespace vq::testing {

Result<std::unique_ptr<TestServer>> TestServer::Start(TestServerOptions options) {
  std::unique_ptr<TestServer> ts(new TestServer(std::move(options)));
  if (ts->options_.data_dir.empty()) {
    ts->temp_ = std::make_unique<TempDir>();
    ts->data_dir_ = ts->temp_->Path("data");
  } else {
    ts->data_dir_ = ts->options_.data_dir;
  }
  VQ_TRY(ts->Launch());
  VQ_ASSIGN_OR_RETURN(ts->api_key_, ts->service_->AddAccount(ts->options_.email, ""));
  return ts;
}

Error TestServer::Launch() {
  const server::Clock& clock = options_.clock != nullptr ? *options_.clock : system_clock_;
  VQ_ASSIGN_OR_RETURN(service_, server::SyncService::Open(data_dir_, clock, options_.service));
  http_ = std::make_unique<server::HttpServer>(*service_, server::HttpServer::Logging::kOff, options_.http);
  VQ_ASSIGN_OR_RETURN(int port, http_->Bind("127.0.0.1", 0));
  base_url_ = "http://127.0.0.1:" + std::to_string(port);
  thread_ = std::thread([this] { (void)http_->Serve(); });
  http_->WaitUntilServing();
  return Error();
}

Result<std::string> TestServer::AddAccount(const std::string& email) { return service_->AddAccount(email, ""); }

// Joins the thread before freeing http_, which the thread uses, and frees http_ before the service
// it refers to. A second call finds nothing left to do, as when the destructor follows an explicit
// Stop.
void TestServer::Stop() {
  if (http_) http_->Stop();
  if (thread_.joinable()) thread_.join();
  http_.reset();
  service_.reset();
}

Error TestServer::Restart() {
  Stop();
  return Launch();
}

TestServer::~TestServer() { Stop(); }

}  // namespace vq::testing
