// The fast path of the hand-written JSON readers: runs of string bytes that need no care.
// Pure function; thread-safe.
#pragma once

namespace vq {

// Skips, many bytes at a time, the bytes from `p` that need no care inside a JSON string (not
// '"', '\\' or a control character), noting in `high` whether any is above ASCII; returns where
// a byte-by-byte look must go on.
const char* SkipPlain(const char* p, const char* end, bool& high);

}  // namespace vq
