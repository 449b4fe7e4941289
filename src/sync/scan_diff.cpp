#include "sync/scan_diff.h"

#include <system_error>
#include <thread>

#include "sync/pass_plan.h"

namespace vq::sync {

ScanDiff diffScan(const Client& client, protocol::DiffRequest request, ScanResult& scan) {
  ScanDiff out;
  auto convert = [&] { out.cache = scan.cache.ToManifest(); };
  std::thread converter;
  try {
    converter = std::thread(convert);
  } catch (const std::system_error&) {
    convert();  // no thread to be had: the same work, in turn
  }
  auto joined = [&] {
    if (converter.joinable()) converter.join();
  };
  // Both threads only read the scan until the join.
  request.Bases = declaredBases(scan.cache);
  request.Files = scan.FileEntries();
  out.diff = client.Diff(request, [&] {
    joined();
    scan.cache = CompactManifest();
    scan.entries = std::vector<ScanEntry>();
  });
  joined();  // in case the request never went out
  out.manifest = std::move(request.Files);
  return out;
}

}  // namespace vq::sync
