#include "platform/utf8_chunk.h"

namespace vq::platform {

namespace {

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the sequence a lead byte starts; 1 for ASCII and for bytes that lead nothing.
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

}  // namespace

std::size_t CompleteUtf8Prefix(std::string_view bytes) {
  // Only the last three bytes can belong to an unfinished character.
  const std::size_t n = bytes.size();
  std::size_t start = n;
  while (start > 0 && n - start < 3 && IsContinuation(static_cast<unsigned char>(bytes[start - 1]))) {
    --start;
  }
  if (start == 0) return n;
  const std::size_t lead = start - 1;
  const std::size_t have = n - lead;
  return have < SequenceLength(static_cast<unsigned char>(bytes[lead])) ? lead : n;
}

}  // namespace vq::platform
