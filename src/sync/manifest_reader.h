// The fast way in for the manifest cache: a reader for JSON of the one shape the file has (an
// object of "version", "files" and "serverFiles", their entries objects of known keys holding
// strings and integers), streamed through a small buffer straight into a CompactManifest, with
// no document tree and no copy of the file in memory. Loading the cache is part of every pass's
// scan, and the tree of a general JSON reader costs several times the file.
//
// It accepts only what it is sure of: keys spelled exactly and given once, integers without
// fraction or exponent that fit in 64 bits, strings of valid UTF-8 without raw control
// characters. On anything else it gives up, and the caller hands the file to the general
// decoder, which has the last word on what the file means; the two agree on every file this
// reader accepts.
//
// Not thread-safe; one call reads one file.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/fs.h"
#include "sync/compact_manifest.h"

namespace vq::sync {

// The cache's Version for the number in the file: the current version, 0 for none, and -1 for
// every other number (all of which mean the older format).
int cacheVersionFrom(int64_t version);

// The manifest in `file`, read `piece` bytes at a time; nothing when the reader gives up; an
// error only when reading fails. `size`, when known, is the file's size: room for the text is
// then made once rather than grown (and copied) as it comes.
Result<std::optional<CompactManifest>> ReadCacheFast(platform::ReadableFile& file, size_t piece = 64 * 1024,
                                                     size_t size = 0);

// The same over the file's bytes in memory.
std::optional<CompactManifest> ReadCacheFast(std::string_view text, size_t piece = 64 * 1024);

}  // namespace vq::sync
