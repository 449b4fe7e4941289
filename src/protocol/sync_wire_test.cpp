/*
 * Pins the JSON text of the wire records, what decoding tolerates or refuses, and the fields of
 * the binary upload form. The golden tests start from a record and run it through ExpectGolden:
 * record to text, text against the literal, text back to a record. The decoding tests start from
 * text written by hand and look at the resulting record or the error message. The form test
 * involves no JSON; it sends an UploadForm through UploadFormFields and back through
 * ParseUploadForm. The tests share no state and can run in any order.
 */
#include "protocol/sync_wire.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::protocol {
namespace {

// Goes by way of a Json document and Marshal, so the goldens pin the document encoder;
// EncodeJsonText is not exercised here.
template <class T>
std::string Compact(const T& record) {
  return Marshal(Json(record));
}

// Encodes, checks the exact text, decodes it again and expects the same record.
template <class T>
void ExpectGolden(const T& record, std::string_view want) {
  std::string got = Compact(record);
  // EXPECT rather than ASSERT, so that a wrong text still goes on to the round trip and both
  // results show up in one run.
  EXPECT_EQ(got, want);
  // Reads the text just produced, not `want`, so this step tells whether reader and writer agree
  // with each other even when the golden text differs.
  auto back = ParseJsonAs<T>(got);
  // The comparison below dereferences `back`, so a failed parse has to end the helper here.
  ASSERT_OK(back);
  // Both sides of a mismatch are printed as JSON, which spares the records a printer of their own.
  EXPECT_TRUE(*back == record) << "round trip changed " << got << " into " << Compact(*back);
}

// Shows, record by record, which zero values are written and which drop their key. Changing either
// choice changes the text the other side receives, even where this decoder would read both forms
// alike.
TEST(WireTest, SharedRecordsGolden) {
  // An mtime of 0 means the key is left out.
  ExpectGolden(FileEntry{"a/b.md", "h1", 12, 0}, R"({"path":"a/b.md","hash":"h1","size":12})");
  // An empty hash and a size of 0 are still written, unlike mtime. The mtime here is above 2^53,
  // so passing it through a double would lose its last digits and fail both the text and the round
  // trip.
  ExpectGolden(FileEntry{"a/", "", 0, 1700000000123456789},
               R"({"path":"a/","hash":"","size":0,"mtime":1700000000123456789})");
  ExpectGolden(DeclaredBase{"x.md", "h"}, R"({"path":"x.md","contentHash":"h"})");
  // In a ServerEntry the empty id, the size of 0 and the empty rejection reason all drop out,
  // whereas FileEntry writes its size of 0.
  ExpectGolden(ServerEntry{"", "x.md", "h", 0, ""}, R"({"path":"x.md","contentHash":"h"})");
  ExpectGolden(ServerEntry{"f1", "p.png", "h", 9, "too big"},
               R"({"id":"f1","path":"p.png","contentHash":"h","sizeBytes":9,"rejectionReason":"too big"})");
  ExpectGolden(MoveItem{"a.md", "b.md"}, R"({"from":"a.md","to":"b.md"})");
  ExpectGolden(RewrittenFile{"a.md", "# A\n", "h"}, R"({"path":"a.md","content":"# A\n","contentHash":"h"})");
  // With nullopt the content key is absent, and the round trip must bring back nullopt rather than
  // an empty string.
  ExpectGolden(ReconciledFile{"a.md", "merged", "h", std::nullopt},
               R"({"path":"a.md","resolution":"merged","contentHash":"h"})");
  // Present but empty content still means "replace the local copy with nothing".
  ExpectGolden(ReconciledFile{"a.md", "conflict", "h", ""},
               R"({"path":"a.md","resolution":"conflict","contentHash":"h","content":""})");
  ExpectGolden(ProjectOwner{"ann", "Ann"}, R"({"slug":"ann","name":"Ann"})");
}

TEST(WireTest, DiffGolden) {
  // The probe: no id, files as [], no bases, no holder.
  DiffRequest probe;
  probe.ProjectName = "Campaign";
  ExpectGolden(probe, R"({"projectName":"Campaign","files":[]})");
  // The records are filled by position, so reordering members of a struct shifts values between
  // fields; where the types still match, only the expected text reveals it.
  ExpectGolden(DiffRequest{"@ann/world", "p1", {{"a.md", "h", 3, 5}}, {{"a.md", "b"}}, "host-dev1"},
               R"({"projectName":"@ann/world","projectId":"p1","files":[{"path":"a.md","hash":"h","size":3,)"
               R"("mtime":5}],"bases":[{"path":"a.md","contentHash":"b"}],"holder":"host-dev1"})");

  // Empty lists in the answer are written as null, not [] as the request does for files, and a
  // missing owner is null too. Decoding must turn those nulls back into empty lists and no owner
  // for the round trip to hold.
  ExpectGolden(
      DiffResponse{},
      R"({"projectId":"","serverFiles":null,"needed":null,"deleted":null,"unchanged":0,"locked":false,)"
      R"("expiresAt":"","regions":null,"outOfRegion":null,"owner":null,"projectName":""})");
  DiffResponse full{
      "p1",   {{"i", "a.md", "h", 2, ""}}, {{"n.md"}}, {"gone.md"},     4,
      true,   "2026-01-01T00:00:00Z",      {"Lore/"},  {"Secret/x.md"}, ProjectOwner{"ann", "Ann"},
      "World"};
  ExpectGolden(
      full, R"({"projectId":"p1","serverFiles":[{"id":"i","path":"a.md","contentHash":"h","sizeBytes":2}],)"
            R"("needed":[{"path":"n.md"}],"deleted":["gone.md"],"unchanged":4,"locked":true,)"
            R"("expiresAt":"2026-01-01T00:00:00Z","regions":["Lore/"],"outOfRegion":["Secret/x.md"],)"
            R"("owner":{"slug":"ann","name":"Ann"},"projectName":"World"})");
}

// Optional strings and flags vanish when empty or false, so the smallest acquire request carries
// the project name alone.
TEST(WireTest, LockAndReleaseGolden) {
  ExpectGolden(AcquireRequest{"C", "p1", "h", true},
               R"({"projectName":"C","projectId":"p1","holder":"h","renewOnly":true})");
  ExpectGolden(AcquireRequest{"C", "", "", false}, R"({"projectName":"C"})");
  ExpectGolden(AcquireResponse{"p1", "t"}, R"({"projectId":"p1","expiresAt":"t"})");
  ExpectGolden(ReleaseRequest{"p1"}, R"({"projectId":"p1"})");
  ExpectGolden(ReleaseResponse{true}, R"({"ok":true})");
  ExpectGolden(CheckResponse{"2026"}, R"({"updatedAt":"2026"})");
  ExpectGolden(DeleteProjectRequest{"C"}, R"({"projectName":"C"})");
  ExpectGolden(DeleteProjectResponse{true}, R"({"ok":true})");
}

TEST(WireTest, UploadBatchGolden) {
  // Only tombstones and folders: "files" is still [].
  ExpectGolden(BatchUploadRequest{"p1", {}, "dev", {{"big.md", "h", 9, "too_large"}}, {"Lore/"}, true},
               R"({"projectId":"p1","files":[],"deviceId":"dev","tombstones":[{"path":"big.md","hash":"h",)"
               R"("size":9,"reason":"too_large"}],"folders":["Lore/"],"release":true})");
  // The first file has text and no base, so baseHash and knownConflict are left out. The second
  // shows that content is written even when empty.
  ExpectGolden(
      BatchUploadRequest{
          "p1", {{"a.md", "h", "text", "", false}, {"b.md", "h2", "", "b0", true}}, "", {}, {}, false},
      R"({"projectId":"p1","files":[{"path":"a.md","hash":"h","content":"text"},)"
      R"({"path":"b.md","hash":"h2","content":"","baseHash":"b0","knownConflict":true}]})");
  // Three of the lists appear as null when empty, while renamed and rewritten are left out
  // altogether; the next case fills all five.
  ExpectGolden(BatchUploadResponse{},
               R"({"ok":false,"uploaded":0,"unsupported":null,"stored":null,"reconciled":null})");
  ExpectGolden(BatchUploadResponse{true,
                                   2,
                                   {{"x.md", "bad"}},
                                   {{"a.md", "i1"}},
                                   {{"b.md", "merged", "h", "t"}},
                                   {{"c:d.md", "c_d.md"}},
                                   {{"e.md", "new", "h3"}}},
               R"({"ok":true,"uploaded":2,"unsupported":[{"path":"x.md","reason":"bad"}],)"
               R"("stored":[{"path":"a.md","id":"i1"}],"reconciled":[{"path":"b.md","resolution":"merged",)"
               R"("contentHash":"h","content":"t"}],"renamed":[{"from":"c:d.md","to":"c_d.md"}],)"
               R"("rewritten":[{"path":"e.md","content":"new","contentHash":"h3"}]})");
}

TEST(WireTest, BinaryUploadGolden) {
  // Only ok and path remain when the other fields are empty, zero or without entries.
  ExpectGolden(BinaryUploadResponse{true, "a.png", "", "", "", "", 0, "", {}, {}},
               R"({"ok":true,"path":"a.png"})");
  ExpectGolden(
      BinaryUploadResponse{
          true, "a.png", "i", "h", "unsupported", "why", 5, "conflict", {{"a", "b"}}, {{"c.md", "t", "h"}}},
      R"({"ok":true,"path":"a.png","id":"i","contentHash":"h","status":"unsupported","reason":"why",)"
      R"("sizeBytes":5,"resolution":"conflict","renamed":[{"from":"a","to":"b"}],)"
      R"("rewritten":[{"path":"c.md","content":"t","contentHash":"h"}]})");
  // The size is written even at 0, but a false release flag is not.
  ExpectGolden(PresignUploadRequest{"p1", "big.pdf", "h", 0, false},
               R"({"projectId":"p1","path":"big.pdf","hash":"h","sizeBytes":0})");
  // Here empty strings keep their keys. Only limit can be absent, and it depends on the optional
  // being set, not on its number.
  ExpectGolden(
      PresignUploadResponse{true, "", "", "/storage/put?x=1", "u1", 7, std::nullopt},
      R"({"ok":true,"status":"","reason":"","uploadUrl":"/storage/put?x=1","uploadId":"u1","sizeBytes":7})");
  ExpectGolden(PresignUploadResponse{true, "unsupported", "r", "", "", 7, 100},
               R"({"ok":true,"status":"unsupported","reason":"r","uploadUrl":"","uploadId":"","sizeBytes":7,)"
               R"("limit":100})");
  // Width and height of 0 are omitted, unlike the size in the presign request above.
  ExpectGolden(FinalizeUploadRequest{"p1", "a.png", "u", 0, 0, false, "", "", false},
               R"({"projectId":"p1","path":"a.png","uploadId":"u"})");
  ExpectGolden(
      FinalizeUploadRequest{"p1", "a.png", "u", 640, 480, true, "b", "dev", true},
      R"({"projectId":"p1","path":"a.png","uploadId":"u","widthPx":640,"heightPx":480,"release":true,)"
      R"("baseHash":"b","deviceId":"dev","knownConflict":true})");
}

TEST(WireTest, DownloadDeleteMoveProjectsGolden) {
  ExpectGolden(DownloadRequest{"p1", {"a.md"}, false, "dev"},
               R"({"projectId":"p1","paths":["a.md"],"deviceId":"dev"})");
  // Content and blobUrl each drop out when empty, so each file shows just the one it has;
  // sizeBytes stays even at 0.
  ExpectGolden(
      DownloadResponse{
          {{"a.md", "h", "markdown", "# A", "", 3}, {"b.png", "h", "image", "", "http://b/1", 0}}},
      R"({"files":[{"path":"a.md","contentHash":"h","contentType":"markdown","content":"# A","sizeBytes":3},)"
      R"({"path":"b.png","contentHash":"h","contentType":"image","blobUrl":"http://b/1","sizeBytes":0}]})");
  ExpectGolden(DownloadResponse{}, R"({"files":null})");
  // Expected hashes are written in path order whatever order they were added in.
  ExpectGolden(
      DeleteRequest{"p1", {"b.md", "a.md"}, {{"b.md", "hb"}, {"a.md", "ha"}}, true},
      R"({"projectId":"p1","paths":["b.md","a.md"],"expectedHashes":{"a.md":"ha","b.md":"hb"},"release":true})");
  // Empty paths become null, but an empty map of expected hashes loses its key.
  ExpectGolden(DeleteRequest{"p1", {}, {}, false}, R"({"projectId":"p1","paths":null})");
  ExpectGolden(DeleteResponse{true, 1, {"c.md"}}, R"({"ok":true,"deleted":1,"skipped":["c.md"]})");
  ExpectGolden(DeleteResponse{true, 0, {}}, R"({"ok":true,"deleted":0})");
  ExpectGolden(MoveRequest{"p1", {{"a.md", "b/a.md"}}, false},
               R"({"projectId":"p1","moves":[{"from":"a.md","to":"b/a.md"}]})");
  ExpectGolden(MoveResponse{}, R"({"rewritten":null})");
  ExpectGolden(ListProjectsResponse{{{"p1", "World", "t"}}, {}},
               R"({"projects":[{"id":"p1","name":"World","updatedAt":"t"}]})");
  // An empty projects list is null, while an empty shared list, as in the case above, has no key.
  // Regions holding one empty string is a list of one element and must not be taken for an empty
  // list.
  ExpectGolden(ListProjectsResponse{{}, {{"p2", "Lore", "@ann/lore", {"ann", "Ann"}, {""}, "t2"}}},
               R"({"projects":null,"shared":[{"projectId":"p2","projectName":"Lore","ref":"@ann/lore",)"
               R"("owner":{"slug":"ann","name":"Ann"},"regions":[""],"updatedAt":"t2"}]})");
}

// Pins two spaces per level, a space after the colon and no newline at the end.
TEST(WireTest, IndentedFormKeepsOrder) {
  EXPECT_EQ(MarshalIndent(Json(MoveItem{"a", "b"})), "{\n  \"from\": \"a\",\n  \"to\": \"b\"\n}");
}

// Covers the differences in a body that decoding must accept without an error, so that a peer may
// add, omit or null a field.
TEST(WireTest, DecodingIsLenient) {
  // Unknown keys ignored; missing and null keys give zero values; null elements give zero records.
  auto diff = ParseJsonAs<DiffResponse>(
      R"({"projectId":"p","extra":{"deep":[1,2]},"serverFiles":[null,{"path":"a.md","junk":true}],)"
      R"("locked":null,"owner":null})");
  ASSERT_OK(diff);
  EXPECT_EQ(diff->ProjectID, "p");
  ASSERT_EQ(diff->ServerFiles.size(), 2u);
  // The null element keeps its place as a default record, so the entry after it stays at index 1.
  EXPECT_EQ(diff->ServerFiles[0], ServerEntry{});
  EXPECT_EQ(diff->ServerFiles[1].Path, "a.md");
  EXPECT_FALSE(diff->Locked);
  EXPECT_FALSE(diff->Owner.has_value());
  EXPECT_TRUE(diff->Regions.empty());

  // Keys in another case fill the field unless the exact spelling is also there.
  auto cased = ParseJsonAs<DiffResponse>(
      R"({"PROJECTID":"p","ServerFiles":[{"Path":"a.md","ContentHash":"old","contentHash":"h"}]})");
  ASSERT_OK(cased);
  EXPECT_EQ(cased->ProjectID, "p");
  ASSERT_EQ(cased->ServerFiles.size(), 1u);
  // "ContentHash" comes first with "old", yet the exact spelling "contentHash" supplies "h".
  // "Path" has no exact rival and fills the field.
  EXPECT_EQ(cased->ServerFiles[0], (ServerEntry{"", "a.md", "h", 0, ""}));

  auto empty = ParseJsonAs<BatchUploadResponse>("{}");
  ASSERT_OK(empty);
  EXPECT_EQ(*empty, BatchUploadResponse{});
  // A body that is a bare null decodes like {}, whereas an empty array as the body is an error, as
  // the next test shows.
  auto null_body = ParseJsonAs<CheckResponse>("null");
  ASSERT_OK(null_body);
  EXPECT_EQ(null_body->UpdatedAt, "");
}

// Checks whole messages: member names are joined by dots, list positions stand in brackets counted
// from 0, and a wrong type at the top level has no path in front.
TEST(WireTest, WrongTypesAreErrorsNamingTheField) {
  struct Case {
    std::string_view body;
    std::string_view want;
  };
  // The two bad values for unchanged fail differently. 1.5 is not an integer at all;
  // 18446744073709551615 is 2^64 - 1, an integer beyond the signed 64-bit maximum of
  // 9223372036854775807, and so gets the message about 64 bits.
  const Case cases[] = {
      {R"({"projectId":7})", "projectId: expected string, got number"},
      {R"({"serverFiles":[{"path":"a"},{"sizeBytes":"9"}]})",
       "serverFiles[1].sizeBytes: expected integer, got string"},
      {R"({"locked":"yes"})", "locked: expected boolean, got string"},
      {R"({"regions":"Lore/"})", "regions: expected array, got string"},
      {R"({"regions":["a",3]})", "regions[1]: expected string, got number"},
      {R"({"owner":[]})", "owner: expected object, got array"},
      {R"({"unchanged":1.5})", "unchanged: expected integer, got number"},
      {R"({"unchanged":18446744073709551615})", "unchanged: expected 64-bit integer, got number"},
      {R"([])", "expected object, got array"},
  };
  for (const auto& c : cases) {
    auto got = ParseJsonAs<DiffResponse>(c.body);
    ASSERT_FALSE(got.ok()) << c.body;
    EXPECT_EQ(got.error().message(), c.want) << c.body;
  }
  // Map keys go into the path as they are, so the dot inside "a.md" looks just like the dots
  // between levels.
  auto map_err = ParseJsonAs<DeleteRequest>(R"({"expectedHashes":{"a.md":1}})");
  ASSERT_FALSE(map_err.ok());
  EXPECT_EQ(map_err.error().message(), "expectedHashes.a.md: expected string, got number");

  auto not_json = ParseJsonAs<DiffResponse>("<html>");
  ASSERT_FALSE(not_json.ok());
  // Only the prefix is compared, which leaves the parser free to word the rest.
  EXPECT_TRUE(not_json.error().message().starts_with("invalid JSON: ")) << not_json.error().message();
}

// Compares the fields as a list of pairs, so their order counts as well as their values, then
// reads them back through the parser.
TEST(WireTest, UploadFormFieldOrder) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    UploadForm form;
    Fields want;
  };
  const Case cases[] = {
      {{"p", "a.png", "h", "", "", false, false, 0, 0},
       {{"projectId", "p"}, {"path", "a.png"}, {"hash", "h"}}},
      // The conflict flag without a base hash sends no device id.
      {{"p", "a.png", "h", "", "dev", true, false, 0, 0},
       {{"projectId", "p"}, {"path", "a.png"}, {"hash", "h"}, {"knownConflict", "true"}}},
      {{"p", "a.png", "h", "b", "dev", true, true, 640, 480},
       {{"projectId", "p"},
        {"path", "a.png"},
        {"hash", "h"},
        {"baseHash", "b"},
        {"deviceId", "dev"},
        {"knownConflict", "true"},
        {"release", "true"},
        {"widthPx", "640"},
        {"heightPx", "480"}}},
      // One dimension alone is not sent.
      {{"p", "a.png", "h", "", "", false, false, 640, 0},
       {{"projectId", "p"}, {"path", "a.png"}, {"hash", "h"}}},
  };
  for (const auto& c : cases) {
    Fields got = UploadFormFields(c.form);
    EXPECT_EQ(got, c.want);
    // A field that was not sent yields an empty string, so the parser sees missing and empty
    // alike. Both returns must have the type std::string for the lambda to compile.
    auto parsed = ParseUploadForm([&](std::string_view name) {
      for (const auto& [k, v] : got) {
        if (k == name) return v;
      }
      return std::string();
    });
    ASSERT_OK(parsed);
    // Sending drops some values on purpose, so the expected record is the input with those
    // cleared: the device id without a base hash, and both dimensions unless both are positive.
    // For 640 by 0 the form comes back as 0 by 0.
    UploadForm want = c.form;
    if (want.BaseHash.empty()) want.DeviceID.clear();
    if (want.WidthPx <= 0 || want.HeightPx <= 0) want.WidthPx = want.HeightPx = 0;
    EXPECT_EQ(*parsed, want);
  }
  // Digits followed by other characters are refused rather than read as 12. The other fields are
  // empty in this form, yet the error reported is the one for widthPx.
  auto bad =
      ParseUploadForm([](std::string_view name) { return std::string(name == "widthPx" ? "12px" : ""); });
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), R"(invalid widthPx "12px")");
}

}  // namespace
}  // namespace vq::protocol
