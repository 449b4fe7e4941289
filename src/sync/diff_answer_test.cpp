/*
 * Holds DiffAnswerStream against decodeDiffAnswer. Plain answers are fed in pieces of several
 * sizes and must give the same answer, the same server list and the same size of the cache's
 * strings as the whole text. Texts the stream cannot settle must give no answer and leave the list
 * empty and the strings at their old size. The last test checks that Restart discards a half-read
 * attempt.
 */
#include "sync/diff_answer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/json.h"

namespace vq::sync {
namespace {

constexpr std::string_view kHashA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";

// A cache that knows one file on both sides, so some entries share its text.
CompactManifest Cache() {
  CachedManifest cache;
  cache.Version = 2;
  cache.Files = {{"notes/a.md", std::string(kHashA), 1}};
  cache.ServerFiles = {{"id-a", "notes/a.md", std::string(kHashA), 5, ""}};
  return CompactManifest::From(cache);
}

// Lists from two caches cannot be compared directly, since their entries refer to each cache's own
// strings; this turns them back into text.
std::vector<protocol::ServerEntry> Plain(const CompactManifest& cache,
                                         const std::vector<CompactManifest::Server>& list) {
  std::vector<protocol::ServerEntry> plain;
  for (const CompactManifest::Server& s : list) plain.push_back(cache.PlainServer(s));
  return plain;
}

protocol::DiffResponse FullAnswer() {
  protocol::DiffResponse answer;
  answer.ProjectID = "p1";
  // The first entry repeats the cached one, so it adds no text. The second needs escapes, holds
  // multi-byte characters and has a hash that is not hex; the third has no id and no hash.
  answer.ServerFiles = {{"id-a", "notes/a.md", std::string(kHashA), 5, ""},
                        {"id-b", "notes/b \"quoted\" \\ ünï.md", "not a hash", 0, "too_large"},
                        {"", "maps/", "", 0, ""}};
  answer.Needed = {{"notes/c.md"}};
  answer.Deleted = {"old.md"};
  answer.Unchanged = 3;
  answer.Locked = true;
  answer.ExpiresAt = "2026-01-01T00:00:00Z";
  answer.Regions = {"notes/"};
  answer.OutOfRegion = {"x/y.md"};
  answer.Owner = protocol::ProjectOwner{"ann", "Ann"};
  answer.ProjectName = "@ann/world";
  return answer;
}

// Feeds `text` in pieces of `step` bytes.
std::optional<protocol::DiffResponse> Stream(DiffAnswerStream& stream, std::string_view text, size_t step) {
  // A step of 0 would loop forever on a text that is not empty. The last piece may be shorter, as
  // substr stops at the end.
  stream.Restart();
  for (size_t at = 0; at < text.size(); at += step) stream.Feed(text.substr(at, step));
  return stream.Finish();
}

TEST(DiffAnswerStreamTest, ReadsPlainAnswersInAnyPiecesAsTheWholeTextReads) {
  const std::string full = EncodeJsonText(FullAnswer());
  const std::string cases[] = {
      full,
      MarshalIndent(ParseJson(full).value()),  // white space everywhere
      // Members in another order, unknown ones whose text holds brackets and quotes.
      R"({"x":{"a":"}]{[\"","b":[1,-2.5e3,{"c":null}],"d":true},"serverFiles":[{"path":"z.md","id":"z"}],)"
      R"("projectId":"p2","y":[[],{}],"locked":false})",
      R"({"serverFiles":null,"projectId":"p3"})",
      R"({"serverFiles":[ ]})",
      "{}",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    // Decoding adds to the cache, so the whole-text run and each streamed run get a fresh one, and
    // their sizes can be compared.
    CompactManifest whole = Cache();
    std::vector<CompactManifest::Server> wholeList;
    auto expected = decodeDiffAnswer(text, whole, wholeList);
    ASSERT_TRUE(expected.ok()) << expected.error().message();
    // A step of 1 splits between neighbouring bytes, also inside escapes and multi-byte
    // characters; a step beyond the text's length feeds it in one piece.
    for (size_t step : {size_t{1}, size_t{2}, size_t{3}, size_t{7}, size_t{64}, text.size()}) {
      SCOPED_TRACE(step);
      CompactManifest cache = Cache();
      std::vector<CompactManifest::Server> list;
      DiffAnswerStream stream(cache, list);
      std::optional<protocol::DiffResponse> read = Stream(stream, text, step);
      ASSERT_TRUE(read.has_value());
      EXPECT_EQ(*read, *expected);
      EXPECT_EQ(Plain(cache, list), Plain(whole, wholeList));
      EXPECT_EQ(cache.strings.size(), whole.strings.size());  // shares the cache's text alike
    }
  }
}

TEST(DiffAnswerStreamTest, GivesUpOnWhatOnlyTheWholeTextCanSettle) {
  const std::string cases[] = {
      R"({"ServerFiles":[{"path":"a.md"}]})",                   // a key in other letter case
      R"({"serverFiles":[],"serverFiles":[{"path":"a.md"}]})",  // given twice
      R"({"projectId":"p1","projectId":"p2"})",                 // another key given twice
      R"({"serverFiles":[{"path":"a.md","sizeBytes":"2"}]})",   // the wrong type
      R"({"serverFiles":{"path":"a.md"}})",                     // not a list
      R"({"serverFiles":[{"path":"a.md"},]})",                  // a trailing comma
      R"({"projectId":"p1"} x)",                                // something after the answer
      R"({"projectId":"p1",)",                                  // cut short
      "null",
      "",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    for (size_t step : {size_t{1}, size_t{5}, std::max<size_t>(text.size(), 1)}) {
      CompactManifest cache = Cache();
      // In the trailing comma case, a.md is added to the strings before the text fails, so an
      // unchanged size shows that it was cut off again.
      const size_t before = cache.strings.size();
      std::vector<CompactManifest::Server> list;
      DiffAnswerStream stream(cache, list);
      EXPECT_FALSE(Stream(stream, text, step).has_value());
      EXPECT_TRUE(list.empty());
      EXPECT_EQ(cache.strings.size(), before);
    }
  }
}

TEST(DiffAnswerStreamTest, ARestartForgetsTheLastAttempt) {
  const std::string text = EncodeJsonText(FullAnswer());
  CompactManifest cache = Cache();
  std::vector<CompactManifest::Server> list;
  DiffAnswerStream stream(cache, list);
  // Half the text leaves the reader mid-answer. Stream begins with Restart, which must drop any
  // entries taken so far, or the list below would hold more than three.
  stream.Feed(std::string_view(text).substr(0, text.size() / 2));  // an attempt cut short
  std::optional<protocol::DiffResponse> read = Stream(stream, text, 100);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->ProjectID, "p1");
  EXPECT_EQ(Plain(cache, list), FullAnswer().ServerFiles);
}

}  // namespace
}  // namespace vq::sync
