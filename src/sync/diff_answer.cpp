/*
 * Turns the text of a diff answer into compact server entries whose strings live in the cache,
 * reusing cached text where it is equal. Both readers pass each entry through ServerInterner along
 * with its position in the list. Both also note the size of the cache's strings beforehand, so
 * that entries taken from a text that later fails can be cut off again. DiffAnswerStream runs a
 * state machine from Feed, gathers the members other than the server list as text, and decodes
 * those in Finish.
 */
#include "sync/diff_answer.h"

#include <functional>

#include "base/json_text.h"
#include "base/unicode.h"

namespace vq::sync {

// Keeps server entries in a cache's strings, sharing the text of the cached local and server
// entries at the same path: after a sync the answer mostly repeats the cache.
ServerInterner::ServerInterner(CompactManifest& cache)
    : cache_(cache), serverOfFile_(cache.files.size(), PositionTable::kNone) {
  for (uint32_t i = 0; i < cache.serverFiles.size(); ++i) {
    // When several cached server entries name one path, the first is kept. Entries without a
    // cached local file are not indexed here and can be matched only by position.
    const uint32_t file = cache.FindFile(cache.strings.View(cache.serverFiles[i].path));
    if (file != PositionTable::kNone && serverOfFile_[file] == PositionTable::kNone) serverOfFile_[file] = i;
  }
}

CompactManifest::Server ServerInterner::operator()(const protocol::ServerEntry& e, size_t at) {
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
  // Hashes go in through AddHash and other text through Add, hence the member pointer. An equal
  // text keeps the cached reference and adds no bytes.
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

  // The list goes together with the strings, because its entries may refer to text past the mark.
  // The interner can be used again, as its table only points at cached entries.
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

// Nothing else should add to the cache's strings while this stream is in use: Restart and GiveUp
// cut them back to the size seen here.
DiffAnswerStream::DiffAnswerStream(CompactManifest& cache, std::vector<CompactManifest::Server>& serverFiles)
    : cache_(cache), serverFiles_(serverFiles), intern_(cache), mark_(cache.strings.size()) {
  Restart();
}

void DiffAnswerStream::Restart() {
  serverFiles_.clear();
  cache_.strings.Truncate(mark_);
  state_ = State::kStart;
  gaveUp_ = false;
  text_.clear();
  pos_ = 0;
  scanFrom_ = kNotScanning;
  key_.clear();
  sawServerFiles_ = false;
  rest_.clear();
  rest_.push_back('{');
}

void DiffAnswerStream::GiveUp() {
  gaveUp_ = true;
  serverFiles_.clear();
  cache_.strings.Truncate(mark_);
  text_ = std::string();
  rest_ = std::string();
}

bool DiffAnswerStream::Fail() {
  GiveUp();
  return false;
}

void DiffAnswerStream::Feed(std::string_view piece) {
  if (gaveUp_) return;
  text_.append(piece);
  while (!gaveUp_ && Step()) {
  }
  if (gaveUp_ || pos_ == 0) return;
  // What was read is let go; a value being scanned keeps its place.
  text_.erase(0, pos_);
  // With pos_ at 10, a scan from 10 that reached 14 goes on as 0 and 4. For a value already read,
  // scanFrom_ lies before pos_ and wraps to a huge number that matches no later pos_, so the next
  // scan starts afresh.
  if (scanFrom_ != kNotScanning) {
    scanFrom_ -= pos_;
    scanned_ -= pos_;
  }
  pos_ = 0;
}

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

}  // namespace

bool DiffAnswerStream::SkipSpace() {
  while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  return pos_ < text_.size();
}

// Only measures the value: brackets are counted without matching their kinds, so [} passes as
// whole and is left for the JSON reader to refuse. The scan's state outlives the call, so a piece
// may end inside a string or just after a backslash.
bool DiffAnswerStream::ValueWhole() {
  if (scanFrom_ != pos_) {
    scanFrom_ = pos_;
    scanned_ = pos_;
    depth_ = 0;
    inString_ = escaped_ = word_ = false;
  }
  while (scanned_ < text_.size()) {
    const char c = text_[scanned_];
    if (inString_) {
      ++scanned_;
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
      } else if (c == '"') {
        inString_ = false;
        if (depth_ == 0) return true;
      }
      continue;
    }
    // The ending character stays unread. A bare 12 at the end of the fed text is not whole yet,
    // since the next piece may bring another digit.
    if (word_) {
      // A number or a word ends where the next token begins.
      if (c == ',' || c == '}' || c == ']' || IsSpace(c)) return true;
      ++scanned_;
      continue;
    }
    ++scanned_;
    if (c == '"') {
      inString_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (c == '}' || c == ']') {
      // A closing bracket where a value should start takes the depth to -1. That is how a list
      // with a trailing comma is given up: the comma asks for another element and the scan finds ]
      // instead.
      if (--depth_ <= 0) return depth_ == 0 || Fail();
    } else if (depth_ == 0) {
      word_ = true;
    }
  }
  return false;
}

bool DiffAnswerStream::Step() {
  if (!SkipSpace()) return false;
  const char c = text_[pos_];
  auto expect = [&](char want, State next) {
    if (c != want) {
      GiveUp();
      return false;
    }
    ++pos_;
    state_ = next;
    return true;
  };
  auto value = [&] { return std::string_view(text_).substr(pos_, scanned_ - pos_); };
  switch (state_) {
    case State::kStart:
      return expect('{', State::kKeyOrEnd);
    case State::kKeyOrEnd:
      // Only the opening brace leads to this state; a comma leads to kKey, so {"a":1,} is given
      // up.
      if (c == '}') return expect('}', State::kEnd);
      [[fallthrough]];
    case State::kKey: {
      if (c != '"') return expect('"', State::kKey);
      if (!ValueWhole()) return false;
      JsonTextReader reader(value());
      if (!reader.Value(key_) || !reader.AtEnd()) return Fail();
      if (key_ == kServerFiles) {
        if (sawServerFiles_) return Fail();  // given twice
        sawServerFiles_ = true;
      } else {
        // Keys given twice or in other letter case are not caught here; they go into rest_ and are
        // left to the reader in Finish.
        if (rest_.size() > 1) rest_ += ',';
        rest_ += value();
        rest_ += ':';
      }
      pos_ = scanned_;
      state_ = State::kColon;
      return true;
    }
    case State::kColon:
      return expect(':', State::kValue);
    case State::kValue:
      if (key_ == kServerFiles) {
        if (c == '[') return expect('[', State::kList);
        if (!ValueWhole()) return false;
        if (value() != "null") return Fail();
      } else {
        if (!ValueWhole()) return false;
        rest_ += value();
      }
      pos_ = scanned_;
      state_ = State::kAfterValue;
      return true;
    case State::kList:
      if (c == ']') return expect(']', State::kAfterValue);
      state_ = State::kElement;
      return true;
    case State::kElement: {
      if (!ValueWhole()) return false;
      JsonTextReader reader(value());
      if (!reader.Value(entry_) || !reader.AtEnd()) return Fail();
      serverFiles_.push_back(intern_(entry_, serverFiles_.size()));
      pos_ = scanned_;
      state_ = State::kAfterElement;
      return true;
    }
    case State::kAfterElement:
      if (c == ',') return expect(',', State::kElement);
      return expect(']', State::kAfterValue);
    case State::kAfterValue:
      if (c == ',') return expect(',', State::kKey);
      return expect('}', State::kEnd);
    case State::kEnd:
      GiveUp();  // something after the answer
      return false;
  }
  return false;
}

// Call it once per answer: rest_ is emptied on success, so a second call without Restart would
// read a lone }, give up and clear the list.
std::optional<protocol::DiffResponse> DiffAnswerStream::Finish() {
  if (!gaveUp_ && (state_ != State::kEnd || SkipSpace())) GiveUp();
  if (gaveUp_) return std::nullopt;
  rest_ += '}';
  protocol::DiffResponse answer;
  JsonTextReader reader(rest_);
  if (!reader.Value(answer) || !reader.AtEnd()) {
    GiveUp();
    return std::nullopt;
  }
  rest_ = std::string();
  return answer;
}

}  // namespace vq::sync
