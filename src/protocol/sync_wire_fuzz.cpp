// Decodes arbitrary bodies into every wire record: decoding must never throw or crash, a
// decoded record must survive encoding and decoding again unchanged, and the text reader and
// writer must say exactly what the document decoder and Marshal say.
#include <cstdint>
#include <cstdlib>

#include "protocol/sync_wire.h"

namespace {

template <class T>
void RoundTrip(const vq::Json& j) {
  auto first = vq::DecodeJson<T>(j);
  if (!first.ok()) return;
  const std::string text = vq::Marshal(vq::Json(*first));
  if (vq::EncodeJsonText(*first) != text) std::abort();
  auto second = vq::ParseJsonAs<T>(text);
  if (!second.ok() || !(*second == *first)) std::abort();
}

// The text reader on the raw input: the same record or the same error as the document decoder.
template <class T>
void SameAsDocument(std::string_view input) {
  auto direct = vq::DecodeJsonText<T>(input);
  auto general = vq::ParseJsonAs<T>(input);
  if (direct.ok() != general.ok()) std::abort();
  if (general.ok() ? !(*direct == *general) : direct.error().message() != general.error().message())
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  using namespace vq::protocol;
  SameAsDocument<DiffRequest>(input);
  SameAsDocument<DiffResponse>(input);
  SameAsDocument<DeleteRequest>(input);
  SameAsDocument<PresignUploadResponse>(input);
  auto parsed = vq::ParseJson(input);
  if (!parsed.ok()) return 0;
  RoundTrip<DiffRequest>(*parsed);
  RoundTrip<DiffResponse>(*parsed);
  RoundTrip<AcquireRequest>(*parsed);
  RoundTrip<BatchUploadRequest>(*parsed);
  RoundTrip<BatchUploadResponse>(*parsed);
  RoundTrip<BinaryUploadResponse>(*parsed);
  RoundTrip<PresignUploadRequest>(*parsed);
  RoundTrip<PresignUploadResponse>(*parsed);
  RoundTrip<FinalizeUploadRequest>(*parsed);
  RoundTrip<DownloadRequest>(*parsed);
  RoundTrip<DownloadResponse>(*parsed);
  RoundTrip<DeleteRequest>(*parsed);
  RoundTrip<DeleteResponse>(*parsed);
  RoundTrip<MoveRequest>(*parsed);
  RoundTrip<MoveResponse>(*parsed);
  RoundTrip<CheckResponse>(*parsed);
  RoundTrip<ListProjectsResponse>(*parsed);
  return 0;
}
