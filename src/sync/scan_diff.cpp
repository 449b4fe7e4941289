#include "sync/scan_diff.h"

#include <functional>

#include "sync/diff_request_body.h"

namespace vq::sync {

namespace {

// Keeps server entries in a cache's strings, sharing the text of the cached local and server
// entries at the same path: after a sync the answer mostly repeats the cache.
class ServerInterner {
 public:
  explicit ServerInterner(CompactManifest& cache)
      : cache_(cache), serverOfFile_(cache.files.size(), PositionTable::kNone) {
    for (uint32_t i = 0; i < cache.serverFiles.size(); ++i) {
      const uint32_t file = cache.FindFile(cache.strings.View(cache.serverFiles[i].path));
      if (file != PositionTable::kNone && serverOfFile_[file] == PositionTable::kNone)
        serverOfFile_[file] = i;
    }
  }

  // The `at`-th entry of the answer.
  CompactManifest::Server operator()(const protocol::ServerEntry& e, size_t at) {
    PackedStrings& strings = cache_.strings;
    const CompactManifest::File* local = nullptr;
    const CompactManifest::Server* was = nullptr;
    if (at < cache_.serverFiles.size() && strings.Equals(cache_.serverFiles[at].path, e.Path)) {
      was = &cache_.serverFiles[at];  // the answer mostly lists the files in the cached order
    }
    const uint32_t file = cache_.FindFile(e.Path);
    if (file != PositionTable::kNone) {
      local = &cache_.files[file];
      if (was == nullptr && serverOfFile_[file] != PositionTable::kNone) {
        was = &cache_.serverFiles[serverOfFile_[file]];
      }
    }
    auto share = [&](PackedRef cached, std::string_view text,
                     PackedRef (PackedStrings::*add)(std::string_view)) {
      return strings.Equals(cached, text) ? cached : (strings.*add)(text);
    };
    CompactManifest::Server out;
    out.size = e.Size;
    out.path = was != nullptr ? was->path : local != nullptr ? local->path : strings.Add(e.Path);
    if (was != nullptr) {
      out.id = share(was->id, e.ID, &PackedStrings::Add);
      out.hash = share(was->hash, e.Hash, &PackedStrings::AddHash);
      out.rejection = share(was->rejection, e.RejectionReason, &PackedStrings::Add);
    } else {
      out.id = strings.Add(e.ID);
      out.hash =
          local != nullptr ? share(local->hash, e.Hash, &PackedStrings::AddHash) : strings.AddHash(e.Hash);
      out.rejection = strings.Add(e.RejectionReason);
    }
    return out;
  }

 private:
  CompactManifest& cache_;
  std::vector<uint32_t> serverOfFile_;  // by cached file, its first cached server entry
};

}  // namespace

Result<protocol::DiffResponse> decodeDiffAnswer(std::string_view text, CompactManifest& cache,
                                                std::vector<CompactManifest::Server>& serverFiles) {
  ServerInterner intern(cache);
  const size_t mark = cache.strings.size();
  std::function<bool(protocol::ServerEntry&)> keep = [&](protocol::ServerEntry& e) {
    serverFiles.push_back(intern(e, serverFiles.size()));
    return true;
  };
  protocol::DiffResponse answer;
  JsonTextReader reader(text);
  reader.StreamElements(&keep);
  if (reader.Value(answer) && reader.AtEnd()) return answer;

  serverFiles.clear();
  cache.strings.Truncate(mark);
  auto general = ParseJsonAs<protocol::DiffResponse>(text);
  if (!general.ok()) {
    return Error::Wrap(general.error(), fmt::format("POST {}: bad response", protocol::kDiffPath));
  }
  for (const protocol::ServerEntry& e : general->ServerFiles)
    serverFiles.push_back(intern(e, serverFiles.size()));
  general->ServerFiles = {};
  return general;
}

ScanDiff diffScan(const Client& client, const protocol::DiffRequest& head, ScanResult& scan) {
  ScanDiff out;
  DiffRequestBody body(head, scan);
  const int64_t length = body.Length();
  Result<std::string> answer = client.DiffText(length, [&] { return body.Reader(); });
  if (!answer.ok()) {
    out.diff = answer.error();
    return out;
  }
  out.diff = decodeDiffAnswer(*answer, scan.cache, out.serverFiles);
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
