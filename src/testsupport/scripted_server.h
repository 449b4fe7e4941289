// ScriptedServer: a loopback HTTP server for tests that answers from a script and records what it
// was sent.
//
// Each request, whatever its method and path, takes the next answer of the script; once the
// script is used up its last answer repeats (an empty script answers 500 "script exhausted").
// An answer may be delayed to exercise client time-outs; stopping the server cuts such delays
// short. Multipart form bodies are recorded part by part, in the order they were sent.
//
// Thread-safety: every method may be called while the server answers requests on its own threads.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vq::testing {

struct ScriptedResponse {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  ScriptedResponse() = default;
  ScriptedResponse(int status_code, std::string body_text, Fields header_fields = {},
                   std::string type = "application/json", std::chrono::milliseconds wait = {})
      : status(status_code),
        body(std::move(body_text)),
        headers(std::move(header_fields)),
        content_type(std::move(type)),
        delay(wait) {}

  int status = 200;
  std::string body;
  Fields headers;
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // wait before answering
  // When set, the answer announces the whole body's length but the connection closes after
  // this many bytes of it.
  std::optional<std::size_t> cut_after;
};

struct RecordedPart {
  std::string name;
  std::string filename;
  std::string content_type;
  std::string content;
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;                 // raw body (empty for a multipart form)
  std::vector<RecordedPart> parts;  // multipart form parts, in order
  int remote_port = 0;              // the client's port: equal ports mean a reused connection

  // The first value of a header (case-insensitive name), or "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class ScriptedServer {
 public:
  // Starts listening on a free port of 127.0.0.1.
  explicit ScriptedServer(std::vector<ScriptedResponse> script = {});
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // "http://127.0.0.1:<port>".
  std::string URL() const;

  // Appends answers to the script.
  void Push(ScriptedResponse response);

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vq::testing
