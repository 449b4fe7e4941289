/*
 * Writes the JSON of a diff request piece by piece. Reader hands out a callback to Read, which
 * copies from piece_ and calls Fill when that is used up. Fill runs Step until the piece is large
 * enough or the text is over, and Step goes through the stages in order, one list entry at a time.
 * Length runs the same steps, so its count matches what is read.
 */
#include "sync/diff_request_body.h"

#include <algorithm>

#include "sync/pass_plan.h"

namespace vq::sync {

namespace {

// How much of the text is written at a time: enough for curl's upload buffer in a few calls.
constexpr size_t kPiece = 64 * 1024;

}  // namespace

DiffRequestBody::DiffRequestBody(const protocol::DiffRequest& head, const ScanResult& scan)
    : head_(head), scan_(scan) {
  writer_.emplace(piece_);
  const CompactManifest& cache = scan.cache;
  // Decided in advance, because the bases key is written only when some base will follow;
  // otherwise the text would hold an empty list.
  hasBases_ = std::any_of(cache.serverFiles.begin(), cache.serverFiles.end(), [&](const auto& e) {
    return isDeclaredBase(cache.strings.View(e.path), !cache.strings.Empty(e.hash));
  });
  // Fill checks the size before each Step, so the last entry may run past kPiece.
  piece_.reserve(kPiece + 4096);
}

void DiffRequestBody::Rewind() {
  stage_ = Stage::kHead;
  next_ = 0;
  piece_.clear();
  taken_ = 0;
  // A reading stopped midway leaves the old writer inside open brackets, so a new one is needed.
  writer_.emplace(piece_);
}

void DiffRequestBody::Step() {
  const CompactManifest& cache = scan_.cache;
  const PackedStrings& strings = cache.strings;
  switch (stage_) {
    case Stage::kHead:
      writer_->BeginObject();
      writer_->Key("projectName");
      writer_->Value(head_.ProjectName);
      if (!head_.ProjectID.empty()) {
        writer_->Key("projectId");
        writer_->Value(head_.ProjectID);
      }
      writer_->Key("files");
      writer_->BeginArray();
      stage_ = Stage::kFiles;
      return;
    case Stage::kFiles:
      if (next_ == scan_.entries.size()) {
        writer_->EndArray();
        // The counter serves the files first and the bases afterwards, so it starts over here.
        next_ = 0;
        stage_ = Stage::kBases;
        if (!hasBases_) return;
        writer_->Key("bases");
        writer_->BeginArray();
        return;
      } else {
        const ScanEntry& e = scan_.entries[next_++];
        file_.Path.assign(strings.View(e.path));
        file_.Hash.clear();
        strings.AppendText(file_.Hash, e.hash);
        file_.Size = e.size;
        file_.Mtime = e.mtime;
        writer_->Value(file_);
        return;
      }
    case Stage::kBases:
      if (!hasBases_ || next_ == cache.serverFiles.size()) {
        if (hasBases_) writer_->EndArray();
        stage_ = Stage::kTail;
        return;
      } else {
        const CompactManifest::Server& e = cache.serverFiles[next_++];
        const std::string_view path = strings.View(e.path);
        if (!isDeclaredBase(path, !strings.Empty(e.hash))) return;
        base_.Path.assign(path);
        base_.ContentHash.clear();
        strings.AppendText(base_.ContentHash, e.hash);
        writer_->Value(base_);
        return;
      }
    case Stage::kTail:
      if (!head_.Holder.empty()) {
        writer_->Key("holder");
        writer_->Value(head_.Holder);
      }
      writer_->EndObject();
      stage_ = Stage::kDone;
      return;
    case Stage::kDone:
      return;
  }
}

void DiffRequestBody::Fill() {
  piece_.clear();
  taken_ = 0;
  while (piece_.size() < kPiece && stage_ != Stage::kDone) Step();
}

size_t DiffRequestBody::Read(char* buffer, size_t size) {
  // Fill leaves piece_ empty only once the text is over, and the copy then gives 0.
  if (taken_ == piece_.size()) Fill();
  const size_t n = piece_.copy(buffer, size, taken_);
  taken_ += n;
  return n;
}

int64_t DiffRequestBody::Length() {
  // Rewinding here and below disturbs a reader in progress, so take the length before sending.
  Rewind();
  int64_t length = 0;
  for (Fill(); !piece_.empty(); Fill()) length += static_cast<int64_t>(piece_.size());
  Rewind();
  return length;
}

httpx::BodyReader DiffRequestBody::Reader() {
  Rewind();
  // The callback points at this object, which must outlive it.
  return [this](char* buffer, size_t size) { return Read(buffer, size); };
}

}  // namespace vq::sync
