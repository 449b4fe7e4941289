/*
 * Fixes the JSON text of the history records and the way it is read back. The first test compares
 * encoded text character for character and decodes it again, so key order and omitted fields
 * count. The others feed handwritten JSON to the decoder, first with gaps and extras it must
 * accept, then with wrong types it must refuse with the place named.
 */
#include "protocol/history_wire.h"

#include <gtest/gtest.h>

#include "testsupport/test_util.h"

namespace vq::protocol {
namespace {

// Encodes, checks the exact text, decodes it again and expects the same record.
template <class T>
void ExpectRoundTrip(const T& record, std::string_view want) {
  std::string got = Marshal(Json(record));
  EXPECT_EQ(got, want);
  // Reads back the text just produced, not the expected one, so a wrong text still shows whether
  // writing and reading agree.
  auto back = ParseJsonAs<T>(got);
  ASSERT_OK(back);
  EXPECT_TRUE(*back == record) << "round trip changed " << got << " into " << Marshal(Json(*back));
}

TEST(HistoryWireTest, RecordsRoundTrip) {
  // Values follow the order of the members. The nine digits of the fraction must come back intact,
  // which works because the time is carried as a string.
  VersionEntry v3{3, "17", "Lore/a.md", "h3", "2026-12-15T02:30:00.123456789Z", 12, "versions"};
  // The zero size and the empty source check that such values are still written, as the list case
  // below expects.
  VersionEntry v1{1, "4", "a.md", "h1", "2026-12-14T02:30:00Z", 0, ""};
  // Used both alone and inside a list, to show that an entry is written the same way in either
  // place.
  const char* v3_text =
      R"({"version":3,"id":"17","path":"Lore/a.md","contentHash":"h3",)"
      R"("syncedAt":"2026-12-15T02:30:00.123456789Z","sizeBytes":12,"source":"versions"})";
  ExpectRoundTrip(v3, v3_text);
  // An empty list must appear as [], neither null nor left out.
  ExpectRoundTrip(FileHistoryResponse{"p1", {}, false}, R"({"projectId":"p1","versions":[],"deleted":false})");
  ExpectRoundTrip(FileHistoryResponse{"p1", {v3, v1}, true},
                  std::string(R"({"projectId":"p1","versions":[)") + v3_text +
                      R"(,{"version":1,"id":"4","path":"a.md","contentHash":"h1",)"
                      R"("syncedAt":"2026-12-14T02:30:00Z","sizeBytes":0,"source":""}],"deleted":true})");
  ExpectRoundTrip(ProjectHistoryResponse{"p1", {}}, R"({"projectId":"p1","files":[]})");
  // "t" is no valid time but passes, since the record does not interpret the field. The files stay
  // in the order given.
  ExpectRoundTrip(
      ProjectHistoryResponse{"p1", {{"b.md", 2, "2026-12-15T00:00:00Z", false}, {"a.md", 1, "t", true}}},
      R"({"projectId":"p1","files":[{"path":"b.md","versionCount":2,"lastChangedAt":"2026-12-15T00:00:00Z",)"
      R"("deleted":false},{"path":"a.md","versionCount":1,"lastChangedAt":"t","deleted":true}]})");
  // Every key of the request is written, also when empty.
  ExpectRoundTrip(VersionRequest{"p1", "", ""}, R"({"projectId":"p1","versionId":"","source":""})");
  ExpectRoundTrip(VersionRequest{"p1", "17", "versions"},
                  R"({"projectId":"p1","versionId":"17","source":"versions"})");
  // Text inline, binaries by address; the empty one of the two is left out.
  ExpectRoundTrip(VersionContent{"a.md", "h", "markdown", "# A\n", "", 4},
                  R"({"path":"a.md","contentHash":"h","contentType":"markdown","content":"# A\n","sizeBytes":4})");
  // Size 0 is still written, as only content and blobUrl are left out when empty.
  ExpectRoundTrip(VersionContent{"m.png", "h", "binary", "", "/storage/blobs/h?sig=x", 0},
                  R"({"path":"m.png","contentHash":"h","contentType":"binary",)"
                  R"("blobUrl":"/storage/blobs/h?sig=x","sizeBytes":0})");
}

TEST(HistoryWireTest, DecodingIsLenient) {
  // Unknown keys are ignored; null and missing keys give zero values.
  auto history = ParseJsonAs<FileHistoryResponse>(
      R"({"projectId":"p","versions":[{"version":2,"id":"9","extra":{"a":1},"sizeBytes":null}],"more":true})");
  ASSERT_OK(history);
  // Just the version and id carry values: the null size becomes 0, the absent strings become
  // empty, and the nested "extra" object is skipped whole.
  EXPECT_EQ(*history, (FileHistoryResponse{"p", {{2, "9", "", "", "", 0, ""}}, false}));

  // A null list reads as an empty one, although the writer would produce [] for it.
  auto empty = ParseJsonAs<ProjectHistoryResponse>(R"({"projectId":"p","files":null})");
  ASSERT_OK(empty);
  EXPECT_TRUE(empty->Files.empty());

  auto content = ParseJsonAs<VersionContent>(R"({"path":"a.md","contentType":"markdown"})");
  ASSERT_OK(content);
  // With neither content nor blobUrl present, decoding still succeeds and leaves both empty.
  EXPECT_EQ(*content, (VersionContent{"a.md", "", "markdown", "", "", 0}));
}

TEST(HistoryWireTest, WrongTypesNameTheField) {
  struct Case {
    std::string body;
    std::string want;
  };
  // List positions in the message count from zero, so the bad second entry is versions[1]. When
  // the outermost value itself has the wrong type there is no field to name, and the message just
  // says "expected object".
  for (const Case& c : std::vector<Case>{
           {R"({"versions":[{"version":1},{"version":"2"}]})", "versions[1].version: expected integer"},
           {R"({"versions":{}})", "versions: expected array"},
           {R"({"deleted":"yes"})", "deleted: expected boolean"},
           {R"([1])", "expected object"},
       }) {
    auto got = ParseJsonAs<FileHistoryResponse>(c.body);
    ASSERT_FALSE(got.ok()) << c.body;
    // Looks for the wanted text anywhere in the message, so words around it may change without
    // breaking the test.
    EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
  }
  // 1.5 is a number but not a whole one, so it is refused rather than rounded. Here only the place
  // is checked, not the reason.
  auto summary = ParseJsonAs<ProjectHistoryResponse>(R"({"files":[{"versionCount":1.5}]})");
  ASSERT_FALSE(summary.ok());
  EXPECT_NE(summary.error().message().find("files[0].versionCount"), std::string::npos)
      << summary.error().message();
}

}  // namespace
}  // namespace vq::protocol
