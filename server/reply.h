// What the service's methods answer, independent of HTTP: a status with a JSON body. Also the
// one rule for failures underneath a request: a storage or blob error becomes a 500 reply whose
// error names it, so the request log shows what failed.
// Plain values and functions; thread-safe.
#pragma once

#include <string>
#include <utility>

#include "base/json.h"
#include "base/json_text.h"
#include "base/result.h"

namespace vq::server {

struct Reply {
  int status = 200;
  Json body;
  // The body already written as JSON text, which then stands in place of `body`: answers too
  // large to build as a document first (OkText).
  std::string text;
};

// A reply with {"error": message}.
Reply ErrorReply(int status, std::string message);

// 400 with the error's message: the request itself is wrong.
Reply BadRequest(const Error& err);

// 500 "internal error: ..." for a storage or blob operation that failed.
Reply InternalError(const Error& err);

// The reply, or InternalError of its error.
Reply Answer(Result<Reply> reply);

// 200 with the record as its body.
template <class T>
Reply Ok(const T& record) {
  Reply r;
  r.body = record;
  return r;
}

// 200 with the record written straight to JSON text (base/json_text.h), the same bytes as Ok's;
// `size_hint` is room reserved for the text.
template <class T>
Reply OkText(const T& record, size_t size_hint = 0) {
  Reply r;
  r.text = EncodeJsonText(record, size_hint);
  return r;
}

}  // namespace vq::server

// Inside functions that return a Reply: a failed storage or blob operation answers 500.
#define REPLY_TRY(expr)                                                   \
  do {                                                                    \
    ::vq::Error reply_err_ = (expr);                                      \
    if (!reply_err_.ok()) return ::vq::server::InternalError(reply_err_); \
  } while (0)
#define REPLY_ASSIGN(lhs, expr) REPLY_ASSIGN_IMPL(VQ_CONCAT(reply_result_, __LINE__), lhs, expr)
#define REPLY_ASSIGN_IMPL(tmp, lhs, expr)                         \
  auto tmp = (expr);                                              \
  if (!tmp.ok()) return ::vq::server::InternalError(tmp.error()); \
  lhs = std::move(tmp).value()
