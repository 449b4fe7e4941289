// The diff request of a pass written as it is sent, straight from the scan's compact lists: the
// files of the scan and the bases of the cache it read, without a record or a string apiece and
// without the whole text, which for a large project is tens of megabytes. The text is byte for
// byte EncodeJsonText of the same request in its plain form.
//
// Not thread-safe; the scan must stay unchanged while the body is in use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "httpx/http_client.h"
#include "protocol/sync_wire.h"
#include "sync/scan.h"

namespace vq::sync {

class DiffRequestBody {
 public:
  // `head` gives the request's name, bound id and holder (its lists are not used); the files come
  // from `scan`, the bases from `scan.cache`.
  DiffRequestBody(const protocol::DiffRequest& head, const ScanResult& scan);
  DiffRequestBody(const DiffRequestBody&) = delete;
  DiffRequestBody& operator=(const DiffRequestBody&) = delete;

  // The text's length in bytes, found by writing it through once without keeping it.
  int64_t Length();
  // A reader of the text from its beginning; one reader at a time.
  httpx::BodyReader Reader();

 private:
  enum class Stage { kHead, kFiles, kBases, kTail, kDone };

  void Rewind();
  // Writes the next stretch of the text into piece_, or nothing once the text is over.
  void Fill();
  void Step();
  size_t Read(char* buffer, size_t size);

  const protocol::DiffRequest& head_;
  const ScanResult& scan_;
  bool hasBases_ = false;

  Stage stage_ = Stage::kHead;
  size_t next_ = 0;  // the next file or base
  std::string piece_;
  size_t taken_ = 0;  // bytes of piece_ handed out
  std::optional<JsonTextWriter> writer_;  // over piece_, made afresh for each reading
  protocol::FileEntry file_;  // one entry at a time, its strings reused
  protocol::DeclaredBase base_;
};

}  // namespace vq::sync
