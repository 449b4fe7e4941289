// Decodes arbitrary bodies into every wire record: decoding must never throw or crash, and a
// decoded record must survive encoding and decoding again unchanged.
#include <cstdint>
#include <cstdlib>

#include "protocol/sync_wire.h"

namespace {

template <class T>
void RoundTrip(const vq::Json& j) {
  auto first = vq::DecodeJson<T>(j);
  if (!first.ok()) return;
  auto second = vq::ParseJsonAs<T>(vq::Marshal(vq::Json(*first)));
  if (!second.ok() || !(*second == *first)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = vq::ParseJson(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed.ok()) return 0;
  using namespace vq::protocol;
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
