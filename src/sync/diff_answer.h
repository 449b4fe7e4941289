// Reading the diff's answer into the compact form a pass keeps: its server list goes into the
// strings of the cache the scan read, each entry sharing the text of the cached entry it
// repeats, so an answer that repeats the cache adds next to no bytes.
//
// Two ways in: decodeDiffAnswer over the whole text, which agrees with the general decoder on
// every text; and DiffAnswerStream, fed the text a piece at a time as it arrives, so that it is
// never held whole, which reads only the plain shape this program's service writes and gives up
// on anything else (the caller then asks again and reads the text whole).
//
// Not thread-safe; one reader works on one cache at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "protocol/sync_wire.h"
#include "sync/compact_manifest.h"

namespace vq::sync {

// Keeps server entries in `cache`'s strings, sharing the text of the cached local and server
// entries at the same path.
class ServerInterner {
 public:
  explicit ServerInterner(CompactManifest& cache);
  // The `at`-th entry of the answer.
  CompactManifest::Server operator()(const protocol::ServerEntry& e, size_t at);

 private:
  CompactManifest& cache_;
  std::vector<uint32_t> serverOfFile_;  // by cached file, its first cached server entry
};

// The answer's text as a DiffResponse whose server list goes to `serverFiles`, kept in `cache`'s
// strings: read straight when the text reader is sure of it, else by the general decoder.
Result<protocol::DiffResponse> decodeDiffAnswer(std::string_view text, CompactManifest& cache,
                                                std::vector<CompactManifest::Server>& serverFiles);

// The answer read as it arrives, with what the text reader reads (base/json_text.h): its members
// other than the server list are gathered as text and read at the end; each server entry is
// read and kept as soon as it is whole.
class DiffAnswerStream {
 public:
  DiffAnswerStream(CompactManifest& cache, std::vector<CompactManifest::Server>& serverFiles);

  // Forgets what was fed (a new attempt's answer begins).
  void Restart();
  void Feed(std::string_view piece);
  // The answer, its server list in `serverFiles`, once the whole text was fed; nothing when the
  // text is not one this reader is sure of (then `serverFiles` is empty again).
  std::optional<protocol::DiffResponse> Finish();

 private:
  enum class State {
    kStart,
    kKey,
    kKeyOrEnd,
    kColon,
    kValue,
    kList,
    kElement,
    kAfterElement,
    kAfterValue,
    kEnd
  };

  static constexpr std::string_view kServerFiles = "serverFiles";
  static constexpr size_t kNotScanning = static_cast<size_t>(-1);

  bool Step();  // one step through the text; false when it needs more text or gave up
  void GiveUp();
  bool Fail();       // GiveUp, for a step that ends there
  bool SkipSpace();  // false when the text fed so far ends in white space
  // Whether the value that starts at pos_ is whole yet (its end then at scanned_), scanning on
  // from where the last call stopped.
  bool ValueWhole();

  CompactManifest& cache_;
  std::vector<CompactManifest::Server>& serverFiles_;
  ServerInterner intern_;
  size_t mark_ = 0;  // the size of the cache's strings before the answer

  State state_ = State::kStart;
  bool gaveUp_ = false;
  std::string text_;  // what was fed and not yet read, from pos_
  size_t pos_ = 0;
  // The value being scanned: where it starts and how far it was scanned, its nesting, and
  // whether the scan is inside a string or a number or word.
  size_t scanFrom_ = kNotScanning;
  size_t scanned_ = 0;
  int depth_ = 0;
  bool inString_ = false, escaped_ = false, word_ = false;

  std::string key_;
  bool sawServerFiles_ = false;
  std::string rest_;  // the other members, as the text of one object
  protocol::ServerEntry entry_;
};

}  // namespace vq::sync
