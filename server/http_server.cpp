#include "server/http_server.h"

#include <httplib.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/json.h"
#include "base/text.h"
#include "platform/crypto.h"
#include "server/blob_gc.h"
#include "server/file_response.h"
#include "server/release_routes.h"
#include "server/request_gate.h"
#include "server/ruleset_routes.h"
#include "protocol/sync_wire.h"

namespace vq::server {

namespace {

constexpr size_t kMaxJsonBody = 64u << 20;
constexpr size_t kMultipartOverhead = 64u << 10;
constexpr int64_t kMultipartMaxFile = 4'194'304;
constexpr std::string_view kUploadPrefix = "/storage/uploads/";
constexpr size_t kDrainLimit = 8u << 20;

void Send(httplib::Response& res, Reply reply) {
  res.status = reply.status;
  if (!reply.text.empty()) {
    res.body = std::move(reply.text);
    res.set_header("Content-Type", "application/json");
    return;
  }
  res.set_content(Marshal(reply.body), "application/json");
}

void SendError(httplib::Response& res, int status, std::string message) {
  Send(res, ErrorReply(status, std::move(message)));
}

// A request body: straight from the text for records that read it so (the large ones of the sync
// API), else through the document.
template <class T>
Result<T> Decode(std::string_view body) {
  if constexpr (requires(JsonTextReader& in, T& out) { ReadJsonText(in, out); }) {
    return DecodeJsonText<T>(body);
  } else {
    return ParseJsonAs<T>(body);
  }
}

// The sync token a request carries, "" when none: the credential of the project's sync lock.
std::string SyncToken(const httplib::Request& req) { return req.get_header_value("x-vq-sync-token"); }

// For a failure of ours (5xx), " error=" and what failed, so the operator can read it in the log.
std::string FailureNote(const httplib::Response& res) {
  if (res.status < 500) return "";
  Json body = Json::parse(res.body, nullptr, false);
  std::string error = body.is_object() ? body.value("error", "") : "";
  return error.empty() ? "" : " error=" + Quote(error);
}

// The address clients reached this service at, for addresses handed back to them.
std::string BaseUrl(const httplib::Request& req, int port) {
  std::string host = req.get_header_value("Host");
  if (host.empty()) host = "127.0.0.1:" + std::to_string(port);
  return "http://" + host;
}

}  // namespace

struct HttpServer::Impl {
  SyncService& service;
  Logging logging;
  HttpOptions options;
  RequestGate gate;
  httplib::Server svr;
  size_t payload_max = 0;  // the most a request body may hold
  int port = 0;
  SigninPage signin{service, service.clock(), options.signin_peers, options.signup};

  Impl(SyncService& s, Logging l, HttpOptions o)
      : service(s), logging(l), options(std::move(o)), gate(s.clock(), options.limits, options.faults) {
    Routes();
  }

  // Runs `handler` with the caller's account, or answers 401. Injected faults and rate limits
  // refuse the request before anything happens.
  template <class Handler>
  void Authed(const httplib::Request& req, httplib::Response& res, Handler handler) {
    if (gate.InjectFault(res)) return;
    std::string key = req.get_header_value("x-api-key");
    if (key.empty()) return SendError(res, 401, "missing API key");
    auto account = service.Authenticate(key);
    if (!account.ok()) return Send(res, InternalError(account.error()));
    if (!*account) return SendError(res, 401, "invalid API key");
    if (gate.RefuseOverLimit((*account)->id, res)) return;
    handler(**account);
  }

  // A JSON endpoint: decodes the body into T and answers with the service's reply. The body is
  // read into room made for all of it from its length: a sync diff of a large project is
  // megabytes, and a buffer grown as it arrives is copied each time it doubles.
  template <class T, class Call>
  void Json(const char* path, Call call) {
    svr.Post(path, [this, call](const httplib::Request& req, httplib::Response& res,
                                const httplib::ContentReader& read) {
      std::string text;
      const std::string length = req.get_header_value("Content-Length");
      size_t size = 0;
      auto [end, ec] = std::from_chars(length.data(), length.data() + length.size(), size);
      if (ec == std::errc() && end == length.data() + length.size() && size <= payload_max) text.reserve(size);
      // A body that cannot be read (too large, cut short) has its status set already.
      if (!read([&](const char* data, size_t n) {
            text.append(data, n);
            return true;
          })) {
        return;
      }
      Authed(req, res, [&](const Account& account) {
        auto body = Decode<T>(text);
        if (!body.ok()) return SendError(res, 400, "bad request body: " + body.error().message());
        Send(res, call(account, *body, req));
      });
    });
  }

  void Routes() {
    // One request per connection: a body refused before it was read must never be taken for the
    // next request on the same connection.
    svr.set_keep_alive_max_count(1);
    // Answers go out as soon as they are written, not after the client's delayed acknowledgement.
    svr.set_tcp_nodelay(true);
    payload_max =
        std::max<size_t>(kMaxJsonBody, static_cast<size_t>(service.options().max_binary_bytes)) + (1u << 20);
    svr.set_payload_max_length(payload_max);
    svr.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      return CheckBodySize(req, res) ? httplib::Server::HandlerResponse::Unhandled
                                     : httplib::Server::HandlerResponse::Handled;
    });
    // A client that announces its body may hear a refusal before it sends it.
    svr.set_expect_100_continue_handler([this](const httplib::Request& req, httplib::Response& res) {
      return CheckBodySize(req, res) ? 100 : res.status;
    });
    svr.set_error_handler(httplib::Server::HandlerWithResponse(
        [](const httplib::Request&, httplib::Response& res) {
          // An answer that has its body, written or streamed, is left as it is.
          if (!res.body.empty() || res.content_provider_) return httplib::Server::HandlerResponse::Unhandled;
          SendError(res, res.status, res.status == 404 ? "not found" : fmt::format("status {}", res.status));
          return httplib::Server::HandlerResponse::Handled;
        }));
    // A handler that throws is a fault of ours: the client hears only "internal error", the
    // operator reads what happened.
    svr.set_exception_handler([](const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
      std::string what = "unknown exception";
      try {
        std::rethrow_exception(ep);
      } catch (const std::exception& e) {
        what = e.what();
      } catch (...) {
      }
      std::fprintf(stderr, "%s %s: %s\n", req.method.c_str(), req.path.c_str(), what.c_str());
      SendError(res, 500, "internal error");
    });
    if (logging == Logging::kStderr) {
      svr.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        // The sync token is a lock credential: only a short hash of it is logged, enough to tell
        // the requests of one client apart.
        std::string token = SyncToken(req);
        std::string token_tag = token.empty() ? "-" : platform::Sha256Hex(token).substr(0, 8);
        std::string client = req.get_header_value("x-vq-client");
        std::fprintf(stderr, "%s %s %d token=%s client=%s%s\n", req.method.c_str(), req.path.c_str(), res.status,
                     token_tag.c_str(), client.empty() ? "-" : client.c_str(), FailureNote(res).c_str());
      });
    }

    using Req = const httplib::Request&;
    Json<DiffQuery>("/api/sync/diff", [this](const Account& a, const auto& r, Req req) {
      return service.diffs().Diff(a, SyncToken(req), r);
    });
    Json<protocol::AcquireRequest>("/api/sync/acquire", [this](const Account& a, const auto& r, Req req) {
      return service.locks().Acquire(a, SyncToken(req), r);
    });
    Json<protocol::ReleaseRequest>("/api/sync/release", [this](const Account& a, const auto& r, Req req) {
      return service.locks().Release(a, SyncToken(req), r);
    });
    Json<protocol::BatchUploadRequest>(
        "/api/sync/upload-batch",
        [this](const Account& a, const auto& r, Req req) { return service.documents().UploadBatch(a, SyncToken(req), r); });
    Json<protocol::PresignUploadRequest>(
        "/api/sync/presign-upload",
        [this](const Account& a, const auto& r, Req req) { return service.binaries().PresignUpload(a, SyncToken(req), r); });
    Json<protocol::FinalizeUploadRequest>(
        "/api/sync/finalize-upload",
        [this](const Account& a, const auto& r, Req req) { return service.binaries().FinalizeUpload(a, SyncToken(req), r); });
    Json<protocol::DownloadRequest>("/api/sync/download", [this](const Account& a, const auto& r, Req req) {
      return service.downloads().Download(a, SyncToken(req), r, BaseUrl(req, port));
    });
    Json<protocol::DeleteRequest>("/api/sync/delete", [this](const Account& a, const auto& r, Req req) {
      return service.moves().Delete(a, SyncToken(req), r);
    });
    Json<protocol::MoveRequest>("/api/sync/move", [this](const Account& a, const auto& r, Req req) {
      return service.moves().Move(a, SyncToken(req), r);
    });
    Json<protocol::DeleteProjectRequest>(
        "/api/sync/delete-project",
        [this](const Account& a, const auto& r, Req) { return service.projects().DeleteProject(a, r); });

    svr.Get("/api/sync/check", [this](const httplib::Request& req, httplib::Response& res) {
      Authed(req, res, [&](const Account& a) {
        Send(res, service.projects().Check(a, req.get_param_value("projectId")));
      });
    });
    svr.Get("/api/sync/projects", [this](const httplib::Request& req, httplib::Response& res) {
      Authed(req, res, [&](const Account& a) { Send(res, service.projects().ListProjects(a)); });
    });
    svr.Post("/api/sync/upload", [this](const httplib::Request& req, httplib::Response& res) {
      Authed(req, res, [&](const Account& a) { Multipart(a, req, res); });
    });
    svr.Put(R"(/storage/uploads/([0-9a-f]+))",
            [this](const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) { ReceiveUpload(req, res, reader); });
    svr.Get(R"(/storage/blobs/([0-9a-f]{64}))",
            [this](const httplib::Request& req, httplib::Response& res) { ServeBlob(req, res); });
    svr.Get(std::string(protocol::kHistoryPath), [this](const httplib::Request& req, httplib::Response& res) {
      Authed(req, res, [&](const Account& a) {
        HistoryQuery query{req.get_param_value("projectName"), req.get_param_value("path"),
                           req.get_param_value("pathPrefix"), std::nullopt};
        if (req.has_param("limit")) query.limit = req.get_param_value("limit");
        Send(res, service.history().History(a, query));
      });
    });
    Json<protocol::VersionRequest>("/api/sync/version", [this](const Account& a, const auto& r, Req) {
      return service.history().Version(a, r);
    });
    RegisterRulesetRoutes(svr);
    RegisterSigninRoutes(svr, signin);
    if (!options.releases_dir.empty()) {
      ReleaseRouteOptions release{options.releases_dir, [this](const httplib::Request& req) { return BaseUrl(req, port); },
                                  nullptr};
      if (logging == Logging::kStderr) {
        release.log = [](std::string_view message) {
          std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
        };
      }
      RegisterReleaseRoutes(svr, std::move(release));
    }
  }

  void LogGc(const Result<GcReport>& outcome) const {
    if (logging != Logging::kStderr) return;
    if (!outcome.ok()) {
      std::fprintf(stderr, "garbage collection failed: %s\n", outcome.error().message().c_str());
    } else if (outcome->total() > 0) {
      std::fprintf(stderr, "garbage collection removed %s\n", Describe(*outcome).c_str());
    }
  }

  // Refuses a body above its route's limit before it is read.
  bool CheckBodySize(const httplib::Request& req, httplib::Response& res) {
    if (!req.has_header("Content-Length")) return true;
    size_t length = std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10);
    size_t limit = kMaxJsonBody;
    if (req.path == "/api/sync/upload") limit = kMultipartMaxFile + kMultipartOverhead;
    if (req.path.rfind(kUploadPrefix, 0) == 0) limit = static_cast<size_t>(service.options().max_binary_bytes);
    if (length <= limit) return true;
    res.set_header("Connection", "close");
    SendError(res, 413, fmt::format("request body of {} bytes exceeds the limit of {} bytes", length, limit));
    return false;
  }

  void Multipart(const Account& account, const httplib::Request& req, httplib::Response& res) {
    if (!req.is_multipart_form_data()) return SendError(res, 400, "expected a multipart form");
    if (!req.has_file("file")) return SendError(res, 400, "missing form part \"file\"");
    auto form = protocol::ParseUploadForm([&](const char* name) { return req.get_file_value(name).content; });
    if (!form.ok()) return SendError(res, 400, form.error().message());
    const std::string& content = req.get_file_value("file").content;
    if (static_cast<int64_t>(content.size()) > kMultipartMaxFile) {
      return SendError(res, 413, "files above 4194304 bytes go through presign-upload");
    }
    Send(res, service.binaries().UploadBinary(account, SyncToken(req), *form, content));
  }

  void ReceiveUpload(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    std::string id = req.matches[1];
    auto max = service.binaries().ReserveUpload(id, req.get_param_value("token"));
    if (!max.ok()) {
      // A small body is read and dropped so the client sees the answer, not a reset.
      if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) <= kDrainLimit) {
        reader([](const char*, size_t) { return true; });
      }
      return SendError(res, 403, max.error().message());
    }
    auto writer = service.blobs().NewWriter();
    if (!writer.ok()) return Send(res, InternalError(writer.error()));
    Error failure;
    bool too_big = false;
    reader([&](const char* data, size_t len) {
      if ((*writer)->size() + static_cast<int64_t>(len) > *max) {
        too_big = true;
        return false;
      }
      failure = (*writer)->Append(std::string_view(data, len));
      return failure.ok();
    });
    if (too_big) return SendError(res, 413, fmt::format("body exceeds the announced {} bytes", *max));
    if (!failure.ok()) return Send(res, InternalError(failure));
    auto blob = (*writer)->Commit();
    if (!blob.ok()) return Send(res, InternalError(blob.error()));
    Send(res, service.binaries().ReceiveUpload(id, *blob));
  }

  void ServeBlob(const httplib::Request& req, httplib::Response& res) {
    auto path = service.downloads().SignedBlobPath(req.matches[1], req.get_param_value("expires"),
                                                   req.get_param_value("sig"));
    if (!path.ok()) return SendError(res, 403, path.error().message());
    if (!StreamFile(res, *path, "application/octet-stream")) return SendError(res, 404, "not found");
  }
};

HttpServer::HttpServer(SyncService& service, Logging logging, HttpOptions options)
    : impl_(std::make_unique<Impl>(service, logging, std::move(options))) {}

HttpServer::~HttpServer() = default;

Result<int> HttpServer::Bind(const std::string& host, int port) {
  bool ok = false;
  if (port == 0) {
    int bound = impl_->svr.bind_to_any_port(host);
    ok = bound > 0;
    port = bound;
  } else {
    ok = impl_->svr.bind_to_port(host, port);
  }
  if (!ok) return Errorf("cannot listen on {}:{}", host, port);
  impl_->port = port;
  return port;
}

Error HttpServer::Serve() {
  std::unique_ptr<PeriodicGc> gc;
  if (impl_->options.gc_interval.count() > 0) {
    gc = std::make_unique<PeriodicGc>(impl_->service.backend(), impl_->options.gc_interval,
                                      [this](const Result<GcReport>& outcome) { impl_->LogGc(outcome); });
  }
  bool served = impl_->svr.listen_after_bind();
  if (gc) gc->Stop();
  if (!served) return Errorf("serving stopped with an error");
  return Error();
}

void HttpServer::WaitUntilServing() {
  while (!impl_->svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void HttpServer::Stop() { impl_->svr.stop(); }

}  // namespace vq::server
