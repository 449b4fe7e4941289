// Figures for the client's side of a big diff: writing the request of 20,000 and 100,000 files
// and reading the answer that lists as many server files, straight to and from text
// (EncodeJsonText, DecodeJsonText) beside the document way (Marshal of a Json, ParseJsonAs).
// Each prints the best time of several runs and the peak of the heap above what was live before
// it, per entry, counted by this program's own operator new (sizes rounded as glibc rounds its
// chunks); for reading, the answer's text is already held before the count starts, as the
// HTTP client holds it, and its size is printed beside.
// Prints figures; asserts nothing.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <string>

#include "protocol/sync_wire.h"

namespace {

size_t live_bytes = 0;
size_t peak_bytes = 0;

// What glibc hands out for a request of `n` bytes: its size word added, rounded to 16, at least 32.
size_t ChunkBytes(size_t n) { return std::max<size_t>(32, (n + 8 + 15) / 16 * 16); }

// Each block carries its requested size in front of it, so delete can count it off.
constexpr size_t kHeader = 16;

void* Allocate(size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) return nullptr;
  *static_cast<size_t*>(block) = n;
  live_bytes += ChunkBytes(n);
  peak_bytes = std::max(peak_bytes, live_bytes);
  return static_cast<char*>(block) + kHeader;
}

void Release(void* p) {
  if (p == nullptr) return;
  char* block = static_cast<char*>(p) - kHeader;
  live_bytes -= ChunkBytes(*reinterpret_cast<size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) {
  if (void* p = Allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }

namespace {

using namespace vq;
using namespace vq::protocol;
using Clock = std::chrono::steady_clock;

// 64 hexadecimal digits that differ from entry to entry, as content hashes do.
std::string FakeHash(uint64_t seed, size_t digits = 64) {
  std::string out;
  uint64_t x = seed * 0x9E3779B97F4A7C15ULL + 1;
  while (out.size() < digits) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDULL;
    x ^= x >> 29;
    out += fmt::format("{:016x}", x);
  }
  out.resize(digits);
  return out;
}

std::string PathOf(int i) {
  return fmt::format("Campaign/Session {:03}/Scene {:06} of the tale.md", i / 100, i);
}

DiffRequest MakeRequest(int n) {
  DiffRequest req;
  req.ProjectName = "Big Campaign";
  req.ProjectID = FakeHash(1, 24);
  req.Holder = "host-0123456789abcdef";
  req.Files.reserve(n);
  for (int i = 0; i < n; ++i) {
    req.Files.push_back(FileEntry{PathOf(i), FakeHash(i), 1000 + i, 1700000000000000000 + i});
  }
  return req;
}

std::string MakeAnswerText(int n) {
  DiffResponse resp;
  resp.ProjectID = FakeHash(1, 24);
  resp.ProjectName = "Big Campaign";
  resp.Owner = ProjectOwner{"ann", "Ann"};
  resp.Locked = true;
  resp.ExpiresAt = "2026-12-15T18:00:00Z";
  resp.Unchanged = n;
  resp.ServerFiles.reserve(n);
  for (int i = 0; i < n; ++i) {
    resp.ServerFiles.push_back(ServerEntry{FakeHash(i + 7, 24), PathOf(i), FakeHash(i), 1000 + i, ""});
  }
  return EncodeJsonText(resp);
}

double Best(int times, const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < times; ++i) {
    auto start = Clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The peak of the heap while `run` runs, above what was live when it started, in bytes.
size_t PeakAbove(const std::function<void()>& run) {
  const size_t base = live_bytes;
  peak_bytes = live_bytes;
  run();
  return peak_bytes - base;
}

void Must(bool ok, const char* what) {
  if (!ok) {
    fmt::print(stderr, "{} failed\n", what);
    std::exit(1);
  }
}

void EncodeBench(int n) {
  const DiffRequest req = MakeRequest(n);
  size_t text_bytes = 0;
  double direct = Best(5, [&] { text_bytes = EncodeJsonText(req, TextSizeHint(req)).size(); });
  double document = Best(3, [&] { (void)Marshal(Json(req)).size(); });
  size_t direct_peak = PeakAbove([&] { (void)EncodeJsonText(req, TextSizeHint(req)).size(); });
  size_t document_peak = PeakAbove([&] { (void)Marshal(Json(req)).size(); });
  Must(EncodeJsonText(req) == Marshal(Json(req)), "same request text");
  fmt::print(
      "encode the diff request of {} files ({:.0f} bytes a file): {:.1f} ms straight to text, {:.1f} ms "
      "through a "
      "document; peak heap above the request's records {:.0f} bytes a file straight, {:.0f} through a "
      "document\n",
      n, static_cast<double>(text_bytes) / n, direct * 1e3, document * 1e3,
      static_cast<double>(direct_peak) / n, static_cast<double>(document_peak) / n);
}

void DecodeBench(int n) {
  const std::string text = MakeAnswerText(n);
  double direct = Best(5, [&] { Must(DecodeJsonText<DiffResponse>(text).ok(), "decode"); });
  double document = Best(3, [&] { Must(ParseJsonAs<DiffResponse>(text).ok(), "parse"); });
  size_t kept = 0;
  size_t direct_peak = PeakAbove([&] {
    auto resp = DecodeJsonText<DiffResponse>(text);
    Must(resp.ok() && resp->ServerFiles.size() == static_cast<size_t>(n), "decode");
    kept = live_bytes;
  });
  kept -= live_bytes;
  size_t document_peak = PeakAbove([&] { Must(ParseJsonAs<DiffResponse>(text).ok(), "parse"); });
  Must(*DecodeJsonText<DiffResponse>(text) == *ParseJsonAs<DiffResponse>(text), "same answer");
  fmt::print(
      "decode the diff answer of {} server files ({:.0f} bytes of text a file): {:.1f} ms straight from "
      "text, {:.1f} "
      "ms through a document; peak heap above the held text {:.0f} bytes a file straight (of which the "
      "records kept "
      "{:.0f}), {:.0f} through a document\n",
      n, static_cast<double>(text.size()) / n, direct * 1e3, document * 1e3,
      static_cast<double>(direct_peak) / n, static_cast<double>(kept) / n,
      static_cast<double>(document_peak) / n);
}

}  // namespace

int main() {
  for (int n : {20000, 100000}) {
    EncodeBench(n);
    DecodeBench(n);
  }
  return 0;
}
