#include "sync/manifest_reader.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "base/json.h"
#include "sync/manifest_cache.h"
#include "testsupport/fault_fs.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

// Both readers on one text: the fast one must accept it, in pieces of every size, and agree.
void ExpectSameReading(const std::string& text, const std::string& context) {
  auto general = DecodeCache(text);
  ASSERT_OK(general) << context;
  for (size_t piece : {size_t{1}, size_t{3}, size_t{64 * 1024}}) {
    auto fast = ReadCacheFast(text, piece);
    ASSERT_TRUE(fast.has_value()) << context << " in pieces of " << piece << ":\n" << text;
    EXPECT_EQ(fast->ToManifest(), *general) << context;
  }
}

std::string RandomText(std::mt19937& rng) {
  static const std::vector<std::string> parts = {"a",    "NPCs/", "Goblin", ".md", " ",   "é",
                                                 "漢",   "🐉",     "\"",     "\\",  "\n",  "\t",
                                                 "\x01", "/",     "\u2028", "<&>", "\xff"};
  std::string s;
  for (int n = std::uniform_int_distribution<int>(0, 6)(rng); n > 0; --n) {
    s += parts[std::uniform_int_distribution<size_t>(0, parts.size() - 1)(rng)];
  }
  return s;
}

// A content hash as the writer writes it (kept as raw bytes), or text that only nearly is one.
std::string RandomHash(std::mt19937& rng) {
  std::string hex;
  for (int i = 0; i < 64; ++i) hex += "0123456789abcdef"[rng() % 16];
  switch (rng() % 4) {
    case 0:
      return hex;
    case 1:
      hex[rng() % 64] = 'A';
      return hex;
    case 2:
      return hex.substr(1);
    default:
      return RandomText(rng);
  }
}

int64_t RandomInt(std::mt19937& rng) {
  static const int64_t edges[] = {0,
                                  -1,
                                  1,
                                  9,
                                  10,
                                  std::numeric_limits<int64_t>::max(),
                                  std::numeric_limits<int64_t>::min(),
                                  1700000000123456789};
  if (rng() % 2 == 0) return edges[rng() % std::size(edges)];
  return static_cast<int64_t>(std::uniform_int_distribution<uint64_t>()(rng));
}

// Manifests with every kind of string and number the writer can produce, written both as the
// file is written and compactly.
TEST(ReadCacheFastTest, AgreesWithTheGeneralDecoderOnWhatTheWriterWrites) {
  const unsigned seed = std::random_device{}();
  std::mt19937 rng(seed);
  for (int round = 0; round < 200; ++round) {
    CachedManifest cache;
    cache.Version = std::vector<int>{0, 1, 2, 7}[rng() % 4];
    for (int n = rng() % 4; n > 0; --n)
      cache.Files.push_back({RandomText(rng), RandomHash(rng), RandomInt(rng)});
    for (int n = rng() % 4; n > 0; --n) {
      protocol::ServerEntry e{RandomText(rng), RandomText(rng), RandomHash(rng), RandomInt(rng),
                              RandomText(rng)};
      // Mostly the server's list names the local files, often with the same content.
      if (!cache.Files.empty() && rng() % 2 == 0) {
        const CachedEntry& local = cache.Files[rng() % cache.Files.size()];
        e.Path = local.Path;
        if (rng() % 2 == 0) e.Hash = local.Hash;
      }
      cache.ServerFiles.push_back(std::move(e));
    }
    const std::string context = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    EXPECT_EQ(EncodeCache(cache), MarshalIndent(Json(cache))) << context;
    ExpectSameReading(EncodeCache(cache), context);
    ExpectSameReading(Marshal(ParseJson(EncodeCache(cache)).value()), context + " compact");
  }
}

TEST(ReadCacheFastTest, ReadsOtherSpellingsOfTheSameShape) {
  const std::string cases[] = {
      "{}",
      "null",
      " { \"serverFiles\" : null , \"files\":[ null ,{}, {\"mtime\":-5,\"path\":\"a\"}],\"version\":2 } "
      "\r\n\t",
      "{\"files\": [{\"path\": \"\\u00e9\\ud83d\\udc09\\/\\b\\f\\n\\r\\t\\\"\\\\\\u0000\", \"hash\": null}]}",
      "{\"version\": -0, \"files\": [], \"serverFiles\": [{\"id\": null, \"sizeBytes\": null}]}",
  };
  for (const std::string& text : cases) {
    if (text == "null") {
      EXPECT_FALSE(ReadCacheFast(text).has_value());  // not an object: left to the general decoder
      continue;
    }
    ExpectSameReading(text, text);
  }
}

// What the fast reader is not sure of, it leaves to the general decoder.
TEST(ReadCacheFastTest, GivesUpOnWhatItIsNotSureOf) {
  const std::string cases[] = {
      "",
      "{\"Files\": []}",                   // another spelling of a key
      "{\"files\": [], \"extra\": 1}",     // an unknown key
      "{\"files\": [], \"files\": null}",  // a key twice
      "{\"files\": [{\"path\": \"a\", \"path\": \"b\"}]}",
      "{\"version\": 2.0}",
      "{\"version\": 2e0}",
      "{\"version\": 02}",
      "{\"version\": 9223372036854775808}",
      "{\"version\": -9223372036854775809}",
      "{\"version\": \"2\"}",
      "{\"files\": {}}",
      "{\"files\": [1]}",
      "{\"files\": [{\"path\": 1}]}",
      "{\"files\": [{\"path\": \"\xff\"}]}",     // not UTF-8
      "{\"files\": [{\"path\": \"\\ud800\"}]}",  // a lone surrogate
      "{\"files\": [{\"path\": \"\\udc00\\ud800\"}]}",
      "{\"files\": [{\"path\": \"a\tb\"}]}",  // a raw control character
      "{\"files\": [{\"path\": \"\\x\"}]}",
      "{\"files\": []} {}",
      "{\"files\": [],}",
      "{\"files\": [{\"path\": \"a\"},]}",
      "{\"files\": [{\"path\": \"a\"}",  // truncated
      "{\"files\": nul}",
      "[]",
  };
  for (const std::string& text : cases) {
    EXPECT_FALSE(ReadCacheFast(text).has_value()) << text;
  }
}

TEST(ReadCacheFastTest, ReturnsReadErrors) {
  testing::TempDir dir;
  const std::string path = dir.Write("manifest.json", "{\"files\": null}");
  testing::FaultFs fs;
  fs.FailOn(testing::FsOp::kReadAt, Error::New("read " + path + ": input/output error"));
  auto file = fs.OpenRead(path);
  ASSERT_OK(file);
  auto got = ReadCacheFast(**file);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "read " + path + ": input/output error");
}

}  // namespace
}  // namespace vq::sync
