#include "sync/scan_diff.h"

#include <functional>

#include "sync/diff_answer.h"
#include "sync/diff_request_body.h"

namespace vq::sync {

ScanDiff diffScan(const Client& client, const protocol::DiffRequest& head, ScanResult& scan) {
  ScanDiff out;
  DiffRequestBody body(head, scan);
  const int64_t length = body.Length();
  auto open = [&] { return body.Reader(); };
  // The answer mostly lists the files the cache knows: room for them at once, not grown by
  // doubling with the copies left behind in the heap.
  out.serverFiles.reserve(scan.cache.serverFiles.size());
  DiffAnswerStream answer(scan.cache, out.serverFiles);
  Error sent = client.DiffStreamed(length, open, [&] {
    answer.Restart();
    return [&](std::string_view piece) {
      answer.Feed(piece);
      return Error();
    };
  });
  if (!sent.ok()) {
    out.diff = sent;
    return out;
  }
  if (std::optional<protocol::DiffResponse> read = answer.Finish()) {
    out.diff = std::move(*read);
    return out;
  }
  // An answer in a shape the stream reader is not sure of: asked again, it is read whole. A diff
  // may be sent twice (a retry does it too); the second answer is the one the pass works from.
  Result<std::string> text = client.DiffText(length, open);
  if (!text.ok()) {
    out.diff = text.error();
    return out;
  }
  out.diff = decodeDiffAnswer(*text, scan.cache, out.serverFiles);
  return out;
}

PlainLists toPlain(ScanResult& scan, std::vector<CompactManifest::Server>& serverFiles) {
  PlainLists plain;
  plain.manifest = scan.FileEntries();
  plain.cache = scan.cache.ToManifest();
  plain.serverFiles.reserve(serverFiles.size());
  for (const CompactManifest::Server& s : serverFiles) plain.serverFiles.push_back(scan.cache.PlainServer(s));
  serverFiles = {};
  scan.entries = {};
  scan.cache = CompactManifest();
  return plain;
}

}  // namespace vq::sync
