/*
 * Runs an httplib server on a background thread and answers requests from a queue. A handler first
 * records what it was sent, then takes the next answer, waits out its delay and fills in the
 * response. The queue, the recorded requests and the stop flag share one mutex, because httplib
 * calls the handlers on its own threads while the test pushes answers and reads requests. The
 * destructor raises the stop flag before it stops the server, so that a delayed answer does not
 * hold up the join.
 */
#include "testsupport/scripted_server.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "base/unicode.h"

namespace vq::testing {

std::string RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (EqualFold(key, name)) return value;
  }
  return "";
}

// Tells a header that was sent empty from one that was not sent; Header returns "" for both.
bool RecordedRequest::HasHeader(std::string_view name) const {
  for (const auto& field : headers) {
    if (EqualFold(field.first, name)) return true;
  }
  return false;
}

struct ScriptedServer::Impl {
  httplib::Server server;
  std::thread thread;
  int port = 0;

  mutable std::mutex mu;
  std::condition_variable stopping_cv;
  bool stopping = false;
  std::deque<ScriptedResponse> script;
  ScriptedResponse last{500, "script exhausted", {}, "text/plain", {}};
  std::vector<RecordedRequest> requests;

  // Moves the front answer into `last` and returns a copy, so the final one stays at hand for
  // later requests. With the script A, B four requests get A, B, B, B; after Push(C) the fifth
  // gets C.
  ScriptedResponse Next() {
    std::lock_guard lock(mu);
    if (!script.empty()) {
      last = std::move(script.front());
      script.pop_front();
    }
    return last;
  }

  // `reader` is null for the methods registered without a body, and then neither body nor parts
  // are recorded.
  void Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.target = req.target;
    recorded.path = req.path;
    recorded.remote_port = req.remote_port;
    for (const auto& [key, value] : req.headers) recorded.headers.emplace_back(key, value);
    if (reader != nullptr) {
      if (req.is_multipart_form_data()) {
        (*reader)(
            [&](const httplib::MultipartFormData& part) {
              recorded.parts.push_back({part.name, part.filename, part.content_type, ""});
              return true;
            },
            [&](const char* data, size_t length) {
              // httplib announces a part before it delivers its data, so back() is the part this
              // data belongs to. Data may come in several pieces, hence the append.
              recorded.parts.back().content.append(data, length);
              return true;
            });
      } else {
        (*reader)([&](const char* data, size_t length) {
          recorded.body.append(data, length);
          return true;
        });
      }
    }
    {
      // Recorded before the delay, so a test whose client gave up waiting still finds its request.
      // The block ends the lock before Next, which takes the same non-recursive mutex.
      std::lock_guard lock(mu);
      requests.push_back(std::move(recorded));
    }

    ScriptedResponse answer = Next();
    if (answer.delay > std::chrono::milliseconds(0)) {
      std::unique_lock lock(mu);
      // Waiting releases the mutex, so other handlers and Push carry on meanwhile. The predicate
      // ends the wait early once the server is stopping.
      stopping_cv.wait_for(lock, answer.delay, [&] { return stopping; });
    }
    res.status = answer.status;
    for (const auto& [key, value] : answer.headers) res.set_header(key, value);
    if (answer.cut_after) {
      // With a body of 10 bytes and a cut after 4, the response announces 10 bytes, sends 4 and
      // ends. The body is copied into the lambda because httplib calls it after Handle has
      // returned and `answer` is gone.
      res.set_content_provider(
          answer.body.size(), answer.content_type,
          [body = answer.body, cut = *answer.cut_after](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset < cut) sink.write(body.data() + offset, cut - offset);
            return false;  // abandon the rest: the client sees a short body
          });
      return;
    }
    res.set_content(answer.body, answer.content_type);
  }
};

ScriptedServer::ScriptedServer(std::vector<ScriptedResponse> script) : impl_(std::make_unique<Impl>()) {
  impl_->script.assign(script.begin(), script.end());
  Impl* impl = impl_.get();
  auto with_body = [impl](const httplib::Request& req, httplib::Response& res,
                          const httplib::ContentReader& reader) { impl->Handle(req, res, &reader); };
  auto without_body = [impl](const httplib::Request& req, httplib::Response& res) {
    impl->Handle(req, res, nullptr);
  };
  impl->server.Get(".*", without_body);
  impl->server.Delete(".*", without_body);
  impl->server.Options(".*", without_body);
  impl->server.Post(".*", with_body);
  impl->server.Put(".*", with_body);
  impl->server.Patch(".*", with_body);
  // Keeps the server from closing a connection after a few requests, so that a change of
  // remote_port comes from the client.
  impl->server.set_keep_alive_max_count(1000000);
  impl->server.set_tcp_nodelay(true);  // else Nagle holds small answers back ~40 ms
  impl->port = impl->server.bind_to_any_port("127.0.0.1");
  if (impl->port <= 0) std::abort();  // no loopback port: no test of this kind can run
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() does nothing until the accept loop runs, so do not hand out the server before that.
  while (!impl->server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The flag is set under the mutex so that a handler about to wait cannot miss the notification.
// The join comes before the members go, since the thread and the handlers use Impl through a raw
// pointer.
ScriptedServer::~ScriptedServer() {
  {
    std::lock_guard lock(impl_->mu);
    impl_->stopping = true;
  }
  impl_->stopping_cv.notify_all();
  impl_->server.stop();
  impl_->thread.join();
}

std::string ScriptedServer::URL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

void ScriptedServer::Push(ScriptedResponse response) {
  std::lock_guard lock(impl_->mu);
  impl_->script.push_back(std::move(response));
}

// Returns a copy, which the test can walk through while handlers go on appending.
std::vector<RecordedRequest> ScriptedServer::Requests() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests;
}

std::size_t ScriptedServer::RequestCount() const {
  std::lock_guard lock(impl_->mu);
  return impl_->requests.size();
}

}  // namespace vq::testing
