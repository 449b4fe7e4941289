#include "server/reply.h"

namespace vq::server {

Reply ErrorReply(int status, std::string message) {
  Reply r;
  r.status = status;
  r.body = Json::object();
  r.body["error"] = std::move(message);
  return r;
}

Reply BadRequest(const Error& err) { return ErrorReply(400, err.message()); }

Reply InternalError(const Error& err) { return ErrorReply(500, "internal error: " + err.message()); }

Reply Answer(Result<Reply> reply) {
  if (!reply.ok()) return InternalError(reply.error());
  return std::move(reply).value();
}

}  // namespace vq::server
