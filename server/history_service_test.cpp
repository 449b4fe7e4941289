/*
 * Drives the history listing and the version fetch over loopback HTTP against a server started
 * afresh for each test. The fixture holds a fake clock, the owner's client and the project "Saga".
 * Its helpers upload, move and delete through the API and remember the hash last stored at each
 * path, which the next upload declares as its base. Tests make a sequence of changes, read it back
 * as typed responses and compare order, numbers, deletion marks and contents. Two of them also
 * write to the server's storage directly, and two add a second account to check what it may not
 * see.
 */
#include "server/history_service.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <regex>

#include "platform/crypto.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

using protocol::FileHistoryResponse;
using protocol::ProjectHistoryResponse;
using protocol::VersionContent;
using protocol::VersionEntry;
using testing::TestServer;
using testing::TestServerOptions;

struct Answer {
  int status = 0;
  Json body;
};

// One account's client of the service's API, over loopback HTTP.
class Client {
 public:
  // An empty key sends no "x-api-key" header at all, which is how the checks for a 401 act as a
  // caller without an account.
  Client(const std::string& base_url, const std::string& key) : cli_(base_url) {
    if (!key.empty()) headers_.emplace("x-api-key", key);
  }
  Answer Get(const std::string& path, const httplib::Params& params) {
    return Decode(cli_.Get(path, params, headers_));
  }
  Answer Post(const std::string& path, const Json& body) {
    return Decode(cli_.Post(path, headers_, Marshal(body), "application/json"));
  }
  Answer PostForm(const std::string& path, const httplib::MultipartFormDataItems& items) {
    return Decode(cli_.Post(path, headers_, items));
  }

 private:
  // A transport error is recorded as a test failure and gives status 0. Parsing runs with
  // exceptions off, so a body that is not JSON reaches the caller's status check instead of ending
  // the test with a throw.
  static Answer Decode(const httplib::Result& res) {
    if (!res) {
      ADD_FAILURE() << "request failed: " << httplib::to_string(res.error());
      return {};
    }
    return Answer{res->status, Json::parse(res->body, nullptr, false)};
  }
  httplib::Client cli_;
  httplib::Headers headers_;
};

// Records a wrong status or a body that does not decode, then goes on with a default T, since
// EXPECT does not stop the test; the lists in the result may be empty after such a failure.
template <class T>
T As(const Answer& a) {
  EXPECT_EQ(a.status, 200) << a.body.dump();
  auto decoded = DecodeJson<T>(a.body);
  EXPECT_TRUE(decoded.ok()) << decoded.error().message();
  return decoded.ok() ? *decoded : T{};
}

std::vector<int64_t> Numbers(const FileHistoryResponse& h) {
  std::vector<int64_t> out;
  for (const VersionEntry& v : h.Versions) out.push_back(v.Version);
  return out;
}

std::vector<std::string> Paths(const ProjectHistoryResponse& h) {
  std::vector<std::string> out;
  for (const auto& f : h.Files) out.push_back(f.Path);
  return out;
}

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestServerOptions options;
    options.clock = &clock_;
    auto started = TestServer::Start(std::move(options));
    // A failed start ends SetUp with a fatal failure, after which GoogleTest skips the test body,
    // so the tests can use `server_` and `gm_` without checking them.
    ASSERT_TRUE(started.ok()) << started.error().message();
    server_ = std::move(started).value();
    gm_ = std::make_unique<Client>(server_->base_url(), server_->api_key());
    project_ = Sync(*gm_, "Saga");
  }

  // A diff that lists no files is enough to obtain the project's id; no test here creates its
  // project in any other way. An answer without "projectId" gives "".
  static std::string Sync(Client& c, const std::string& name) {
    Answer a = c.Post("/api/sync/diff", {{"projectName", name}, {"files", Json::array()}, {"holder", "h"}});
    EXPECT_EQ(a.status, 200) << a.body.dump();
    return a.body.value("projectId", "");
  }

  // Stores a new version of a document, one second after the last change, declaring the
  // content this test last stored there as its base (none: a conflict when the file exists).
  void Put(const std::string& path, const std::string& content, bool with_base = true) {
    // One second between uploads gives each version a timestamp of its own, so the listing's order
    // by last change does not rest on a tie.
    clock_.Advance(std::chrono::seconds(1));
    Json item = {{"path", path}, {"hash", platform::Sha256Hex(content)}, {"content", content}};
    if (with_base && bases_.count(path) != 0) item["baseHash"] = bases_[path];
    Answer a = gm_->Post("/api/sync/upload-batch", {{"projectId", project_}, {"files", Json::array({item})}});
    // A fatal failure leaves only this helper, not the test, and the remembered base then stays as
    // it was.
    ASSERT_EQ(a.status, 200) << a.body.dump();
    // Right also after a conflict, because the upload wins there and becomes the server's current
    // text.
    bases_[path] = platform::Sha256Hex(content);
  }

  // Binaries go up as a multipart form. For a first upload `bases_[path]` creates an empty entry,
  // so the form carries an empty "baseHash" where Put leaves the field out.
  void PutBinary(const std::string& path, const std::string& bytes) {
    clock_.Advance(std::chrono::seconds(1));
    Answer a = gm_->PostForm("/api/sync/upload", {{"projectId", project_, "", ""},
                                                  {"path", path, "", ""},
                                                  {"hash", platform::Sha256Hex(bytes), "", ""},
                                                  {"baseHash", bases_[path], "", ""},
                                                  {"file", bytes, "f", ""}});
    ASSERT_EQ(a.status, 200) << a.body.dump();
    bases_[path] = platform::Sha256Hex(bytes);
  }

  // `body` is taken by value because the project's id is added to it. `bases_` is not touched, so
  // after a move or delete the test adjusts it itself where a later upload depends on it.
  void Post(const std::string& endpoint, Json body) {
    body["projectId"] = project_;
    Answer a = gm_->Post(endpoint, body);
    ASSERT_EQ(a.status, 200) << a.body.dump();
  }

  static Answer History(Client& c, const std::string& project, httplib::Params params) {
    params.emplace("projectName", project);
    return c.Get(std::string(protocol::kHistoryPath), params);
  }
  FileHistoryResponse FileHistory(const std::string& path, const std::string& limit = "") {
    httplib::Params params{{"path", path}};
    // An empty limit leaves the parameter out, which selects the default of 20 entries.
    if (!limit.empty()) params.emplace("limit", limit);
    return As<FileHistoryResponse>(History(*gm_, "Saga", params));
  }
  ProjectHistoryResponse Listing(const std::string& prefix, const std::string& limit = "") {
    httplib::Params params;
    if (!prefix.empty()) params.emplace("pathPrefix", prefix);
    if (!limit.empty()) params.emplace("limit", limit);
    return As<ProjectHistoryResponse>(History(*gm_, "Saga", params));
  }

  // Hands back the id and source just as the listing gave them and leaves the answer undecoded, so
  // refusals can be checked too.
  static Answer Fetch(Client& c, const std::string& project_id, const VersionEntry& v) {
    return c.Post(std::string(protocol::kVersionPath),
                  Json(protocol::VersionRequest{project_id, v.ID, v.Source}));
  }
  VersionContent Fetch(const VersionEntry& v) { return As<VersionContent>(Fetch(*gm_, project_, v)); }

  // Declared before `server_`, which is given its address: members are destroyed in reverse order,
  // so the clock outlives the server.
  FakeClock clock_;
  std::unique_ptr<TestServer> server_;
  std::unique_ptr<Client> gm_;
  std::string project_;
  // Hash of the content last stored, by path as the test spells it; another letter case finds no
  // base here.
  std::map<std::string, std::string> bases_;
};

TEST_F(HistoryTest, EditsAreNumberedFromTheFirstAndListedNewestFirst) {
  Put("Lore/a.md", "one");
  Put("Lore/a.md", "two!");
  Put("Lore/a.md", "three");

  FileHistoryResponse h = FileHistory("Lore/a.md");
  EXPECT_EQ(h.ProjectID, project_);
  EXPECT_FALSE(h.Deleted);
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{3, 2, 1}));
  const std::vector<std::string> texts = {"three", "two!", "one"};
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+Z)");
  for (size_t i = 0; i < 3; ++i) {
    const VersionEntry& v = h.Versions[i];
    EXPECT_EQ(v.Path, "Lore/a.md");
    EXPECT_EQ(v.ContentHash, platform::Sha256Hex(texts[i]));
    EXPECT_EQ(v.SizeBytes, static_cast<int64_t>(texts[i].size()));
    EXPECT_TRUE(std::regex_match(v.SyncedAt, rfc3339)) << v.SyncedAt;
    EXPECT_FALSE(v.Source.empty());
    if (i > 0) {
      // Compared as text: both have the same layout down to the seconds, and the uploads lie a
      // second apart, so text order is time order.
      EXPECT_GT(h.Versions[i - 1].SyncedAt, v.SyncedAt);
      EXPECT_NE(h.Versions[i - 1].ID, v.ID);
    }
  }
  EXPECT_EQ(Fetch(h.Versions[1]).Content, "two!");

  // The limit keeps the newest versions, still numbered from the first; paths ignore case.
  struct Case {
    std::string path, limit;
    std::vector<int64_t> want;
  };
  // With three versions, limit "2" gives 3 and 2 because numbering starts at the total, not at the
  // limit. The long row of nines does not fit int64_t and is taken as its maximum, so everything
  // is listed rather than refused.
  for (const Case& c : std::vector<Case>{{"Lore/a.md", "2", {3, 2}},
                                         {"Lore/a.md", "1", {3}},
                                         {"Lore/a.md", "100", {3, 2, 1}},
                                         {"Lore/a.md", "99999999999999999999999", {3, 2, 1}},
                                         {"lore/A.MD", "", {3, 2, 1}},
                                         {"never.md", "", {}}}) {
    FileHistoryResponse got = FileHistory(c.path, c.limit);
    EXPECT_EQ(Numbers(got), c.want) << c.path << " limit " << c.limit;
    EXPECT_FALSE(got.Deleted) << c.path;
  }
}

TEST_F(HistoryTest, MovedFileKeepsItsHistory) {
  Put("a.md", "one");
  Put("a.md", "two");
  Post("/api/sync/move", {{"moves", {{{"from", "a.md"}, {"to", "Lore/b.md"}}}}});
  // The move keeps the content, so the hash remembered for the old path is the base at the new
  // one. Without this line the next Put would declare no base and be taken as a conflict.
  bases_["Lore/b.md"] = bases_["a.md"];
  Put("Lore/b.md", "three");

  FileHistoryResponse h = FileHistory("Lore/b.md");
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(h.Versions[0].Path, "Lore/b.md");
  EXPECT_EQ(h.Versions[1].Path, "a.md");
  EXPECT_EQ(Fetch(h.Versions[2]).Content, "one");
  // The old path holds nothing now, and the file was not deleted.
  FileHistoryResponse old = FileHistory("a.md");
  EXPECT_TRUE(old.Versions.empty());
  EXPECT_FALSE(old.Deleted);

  ProjectHistoryResponse listing = Listing("");
  ASSERT_EQ(Paths(listing), (std::vector<std::string>{"Lore/b.md"}));
  EXPECT_EQ(listing.Files[0].VersionCount, 3);

  // A new file at the old path shows only itself: the moved file's versions are listed once,
  // under the path it lives at.
  bases_.erase("a.md");
  Put("a.md", "new");
  h = FileHistory("a.md");
  EXPECT_FALSE(h.Deleted);
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "new");
  listing = Listing("");
  ASSERT_EQ(Paths(listing), (std::vector<std::string>{"a.md", "Lore/b.md"}));
  EXPECT_EQ(listing.Files[1].VersionCount, 3);
}

// A file moved onto the path of a deleted one holds that path now: its versions come first,
// although they are older than the deleted file's, so that the first entry is the current text.
TEST_F(HistoryTest, FileMovedOntoADeletedFilesPathComesFirst) {
  Put("c.md", "moved in");
  Put("x.md", "deleted");
  Post("/api/sync/delete", {{"paths", {"x.md"}}});
  Post("/api/sync/move", {{"moves", {{{"from", "c.md"}, {"to", "x.md"}}}}});

  FileHistoryResponse h = FileHistory("x.md");
  EXPECT_FALSE(h.Deleted);
  // The file moved in holds the path, so its single version gets number 2, the total, and the
  // deleted file's gets 1 although it was uploaded a second later.
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "moved in");
  EXPECT_EQ(h.Versions[0].Path, "c.md");
  EXPECT_EQ(Fetch(h.Versions[1]).Content, "deleted");
  EXPECT_TRUE(FileHistory("c.md").Versions.empty());
  ProjectHistoryResponse listing = Listing("");
  ASSERT_EQ(listing.Files.size(), 1u);
  // Both files share one row: 1 + 1 versions, and not deleted because a live entry holds the path.
  // The time comes from the version with the highest id, here the deleted file's, so it is that of
  // the second entry and not of the first.
  EXPECT_EQ(listing.Files[0], (protocol::FileSummary{"x.md", 2, h.Versions[1].SyncedAt, false}));
}

TEST_F(HistoryTest, DeletedFilesStayInTheHistoryOfTheirPathWhenItIsReused) {
  Put("x.md", "one");
  Put("x.md", "two");
  Post("/api/sync/delete", {{"paths", {"x.md"}}});

  FileHistoryResponse h = FileHistory("x.md");
  EXPECT_TRUE(h.Deleted);
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "two");
  ProjectHistoryResponse listing = Listing("");
  ASSERT_EQ(listing.Files.size(), 1u);
  EXPECT_EQ(listing.Files[0], (protocol::FileSummary{"x.md", 2, h.Versions[0].SyncedAt, true}));

  // A new file at the same path is a file of its own: it comes first, the deleted one after it.
  bases_.erase("x.md");
  // The path holds nothing now, so the remembered hash was dropped and this upload declares no
  // base.
  Put("x.md", "fresh");
  h = FileHistory("x.md");
  EXPECT_FALSE(h.Deleted);
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "fresh");
  EXPECT_EQ(Fetch(h.Versions[1]).Content, "two");
  listing = Listing("");
  ASSERT_EQ(listing.Files.size(), 1u);
  // The new file's one version and the deleted file's two make 3, and the live entry clears the
  // deleted mark.
  EXPECT_EQ(listing.Files[0], (protocol::FileSummary{"x.md", 3, h.Versions[0].SyncedAt, false}));

  // Deleted again: both files, newest first, once in the listing.
  Post("/api/sync/delete", {{"paths", {"x.md"}}});
  h = FileHistory("x.md");
  EXPECT_TRUE(h.Deleted);
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{3, 2, 1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "fresh");
  EXPECT_EQ(Fetch(h.Versions[2]).Content, "one");
  listing = Listing("");
  ASSERT_EQ(listing.Files.size(), 1u);
  EXPECT_EQ(listing.Files[0], (protocol::FileSummary{"x.md", 3, h.Versions[0].SyncedAt, true}));
}

// A document edited on two devices keeps the losing copy for review; its folder is then deleted
// on one device while the other edits it, so the document comes back as a new file. Every text
// the path ever held, the copy for review among them, is listed under the path and fetched, and
// the new file's latest version is the first entry, as restoring relies on.
TEST_F(HistoryTest, CopyForReviewOfAFileDeletedSinceStaysReachable) {
  Put("npcs/note.md", "first\n");
  Put("npcs/note.md", "edited here\n");
  // Declaring no base forces the conflict: this text wins and becomes the third version, while
  // "edited here" stays as the copy for review.
  Put("npcs/note.md", "edited there\n", /*with_base=*/false);
  Post("/api/sync/delete", {{"paths", {"npcs/note.md"}}});
  bases_.erase("npcs/note.md");
  Put("npcs/note.md", "edited there, again\n");
  Put("npcs/note.md", "and once more\n");

  FileHistoryResponse h = FileHistory("npcs/note.md");
  EXPECT_FALSE(h.Deleted);
  // Three versions of the deleted file and two of the new one share one numbering, 3 + 2 = 5, with
  // the live file's on top.
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{5, 4, 3, 2, 1}));
  std::vector<std::string> texts;
  for (const VersionEntry& v : h.Versions) texts.push_back(Fetch(v).Content);
  EXPECT_EQ(texts, (std::vector<std::string>{"and once more\n", "edited there, again\n", "edited there\n",
                                             "edited here\n", "first\n"}));

  // The limit keeps the newest; the listing counts what the path's history lists.
  EXPECT_EQ(Numbers(FileHistory("NPCs/Note.md", "2")), (std::vector<int64_t>{5, 4}));
  ProjectHistoryResponse listing = Listing("npcs/");
  ASSERT_EQ(listing.Files.size(), 1u);
  EXPECT_EQ(listing.Files[0], (protocol::FileSummary{"npcs/note.md", 5, h.Versions[0].SyncedAt, false}));
}

TEST_F(HistoryTest, CopyKeptForReviewAfterAConflictIsListed) {
  Put("a.md", "the server's text\n");
  Put("a.md", "a device's text\n", /*with_base=*/false);

  FileHistoryResponse h = FileHistory("a.md");
  // Two entries and not three: the server's text was already stored as version 1, so the conflict
  // adds only the upload.
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{2, 1}));
  EXPECT_EQ(Fetch(h.Versions[0]).Content, "a device's text\n");
  EXPECT_EQ(Fetch(h.Versions[1]).Content, "the server's text\n");
}

TEST_F(HistoryTest, ListingIsOrderedByLastChangeAndFilteredByPrefix) {
  Put("a.md", "1");
  Put("Lore/b.md", "1");
  Put("Lorem.md", "1");
  Put("Lore/c.md", "1");
  Put("a.md", "2");

  ProjectHistoryResponse all = Listing("");
  EXPECT_EQ(all.ProjectID, project_);
  // The five uploads fall in seconds 1 to 5: "a.md" was last changed in the fifth, "Lore/c.md" in
  // the fourth, "Lorem.md" in the third and "Lore/b.md" in the second.
  ASSERT_EQ(Paths(all), (std::vector<std::string>{"a.md", "Lore/c.md", "Lorem.md", "Lore/b.md"}));
  EXPECT_EQ(all.Files[0], (protocol::FileSummary{"a.md", 2, FileHistory("a.md").Versions[0].SyncedAt, false}));
  EXPECT_EQ(all.Files[3].VersionCount, 1);
  EXPECT_LT(all.Files[3].LastChangedAt, all.Files[2].LastChangedAt);

  struct Case {
    std::string prefix, limit;
    std::vector<std::string> want;
  };
  // The prefix is compared as plain text without regard to case, so "Lore" also takes in
  // "Lorem.md", while the closing slash of "Lore/" keeps to the folder. The limit cuts after
  // sorting, so "Lore/" with 1 leaves the most recently changed file.
  for (const Case& c : std::vector<Case>{
           {"", "2", {"a.md", "Lore/c.md"}},
           {"Lore/", "", {"Lore/c.md", "Lore/b.md"}},
           {"lore/", "", {"Lore/c.md", "Lore/b.md"}},
           {"Lore/", "1", {"Lore/c.md"}},
           {"Lore", "", {"Lore/c.md", "Lorem.md", "Lore/b.md"}},
           {"Nothing/", "", {}},
       }) {
    EXPECT_EQ(Paths(Listing(c.prefix, c.limit)), c.want) << c.prefix << " limit " << c.limit;
  }
}

TEST_F(HistoryTest, FetchesTextInlineAndBinariesByAddress) {
  Put("notes.md", "# Notes\n\nline\n");
  // The length is passed because the bytes contain a NUL, at which a plain C string would end: 8
  // bytes before it, the NUL and 5 letters make 14.
  const std::string first("\x89PNG\r\n\x1a\n\0first", 14);
  PutBinary("Maps/map.png", first);
  PutBinary("Maps/map.png", std::string("\x89PNG\r\n\x1a\nsecond!", 15));

  VersionContent text = Fetch(FileHistory("notes.md").Versions[0]);
  EXPECT_EQ(text, (VersionContent{"notes.md", platform::Sha256Hex("# Notes\n\nline\n"), "markdown",
                                  "# Notes\n\nline\n", "", 14}));

  FileHistoryResponse h = FileHistory("Maps/map.png");
  ASSERT_EQ(Numbers(h), (std::vector<int64_t>{2, 1}));
  VersionContent old = Fetch(h.Versions[1]);
  EXPECT_EQ(old.Path, "Maps/map.png");
  EXPECT_EQ(old.ContentType, protocol::kContentTypeBinary);
  EXPECT_EQ(old.ContentHash, platform::Sha256Hex(first));
  EXPECT_EQ(old.SizeBytes, 14);
  EXPECT_TRUE(old.Content.empty());
  ASSERT_TRUE(old.BlobURL.starts_with("/storage/blobs/")) << old.BlobURL;
  // The address is fetched from the API base address with a plain GET, without the key.
  httplib::Client plain(server_->base_url());
  auto got = plain.Get(old.BlobURL);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, first);
}

// One rule decides what a document is, whatever the letter case or spelling of its extension;
// a file of any other kind (here one stored before it was moved to a ".txt" name) is fetched by
// its address, never sent inline as if it were text.
TEST_F(HistoryTest, EveryMarkdownSpellingIsInlineAndOtherKindsGoByAddress) {
  Put("Loud.MD", "# Loud\n");
  Put("long.markdown", "# Long\n");
  {
    // The blob goes in first because the row needs its hash and size. The file row makes the path
    // live, and AddVersion gives the history something to list. The block ends the session before
    // the first request for these files.
    auto blob = server_->service().blobs().Put("plain\x01bytes");
    ASSERT_OK(blob);
    auto s = server_->service().storage().Begin();
    ASSERT_OK(s);
    FileRow row{NewId(), project_, "notes.txt", EntryKind::kFile, blob->hash, blob->size, "", 0, 0};
    ASSERT_OK(s->InsertFile(row, 1));
    ASSERT_OK(s->AddVersion(row, "h", 1));
    ASSERT_OK(s->Commit());
  }
  struct Case {
    const char* path;
    bool inline_text;
  };
  for (const Case& c : {Case{"Loud.MD", true}, Case{"long.markdown", true}, Case{"notes.txt", false}}) {
    FileHistoryResponse h = FileHistory(c.path);
    ASSERT_EQ(h.Versions.size(), 1u) << c.path;
    VersionContent got = Fetch(h.Versions[0]);
    if (c.inline_text) {
      EXPECT_EQ(got.ContentType, protocol::kContentTypeMarkdown) << c.path;
      EXPECT_FALSE(got.Content.empty()) << c.path;
      EXPECT_TRUE(got.BlobURL.empty()) << c.path;
    } else {
      EXPECT_EQ(got.ContentType, protocol::kContentTypeBinary) << c.path;
      EXPECT_TRUE(got.Content.empty()) << c.path;
      EXPECT_TRUE(got.BlobURL.starts_with("/storage/blobs/")) << c.path << " " << got.BlobURL;
    }
  }
}

TEST_F(HistoryTest, RefusalsAndNotFound) {
  Put("a.md", "mine");
  VersionEntry mine = FileHistory("a.md").Versions[0];

  auto key = server_->AddAccount("other@example.com");
  ASSERT_TRUE(key.ok());
  Client other(server_->base_url(), *key);
  std::string theirs_id = Sync(other, "Theirs");
  Json item = {{"path", "t.md"}, {"hash", platform::Sha256Hex("t")}, {"content", "t"}};
  ASSERT_EQ(other.Post("/api/sync/upload-batch", {{"projectId", theirs_id}, {"files", Json::array({item})}}).status,
            200);
  auto theirs = As<FileHistoryResponse>(History(other, "Theirs", {{"path", "t.md"}}));
  ASSERT_EQ(theirs.Versions.size(), 1u);

  // Projects the caller cannot reach look like projects that do not exist.
  for (std::string name : {"Nope", "Theirs", "@other/Theirs", "@gm/Nope", "@", ""}) {
    Answer a = History(*gm_, name, {{"path", "t.md"}});
    EXPECT_EQ(a.status, 404) << name;
    EXPECT_EQ(a.body, Json({{"error", "Project not found"}})) << name;
  }

  struct VersionCase {
    std::string what, project, id, source;
  };
  // Each row spoils one part of a request that would otherwise succeed, or pairs a real version
  // with a project it does not belong to. "abc" and "" fail before storage is opened; the other
  // project's id exists but is looked up within the named project only.
  for (const VersionCase& c : std::vector<VersionCase>{
           {"unknown id", project_, "999999", mine.Source},
           {"id that is no number", project_, "abc", mine.Source},
           {"no id", project_, "", mine.Source},
           {"other source", project_, mine.ID, "elsewhere"},
           {"version of another project", project_, theirs.Versions[0].ID, theirs.Versions[0].Source},
           {"another account's project", theirs_id, mine.ID, mine.Source},
           {"unknown project", "nope", mine.ID, mine.Source},
       }) {
    Answer a = gm_->Post(std::string(protocol::kVersionPath), Json(protocol::VersionRequest{c.project, c.id, c.source}));
    EXPECT_EQ(a.status, 404) << c.what;
    EXPECT_EQ(a.body, Json({{"error", "version not found"}})) << c.what;
  }
  // The other way round: the right project, id and source still give 404 to an account without
  // access.
  EXPECT_EQ(Fetch(other, project_, mine).status, 404);

  struct BadCase {
    httplib::Params params;
    std::string want;
  };
  // "-3" parses as a number and fails the range, while "1.5" stops at the point and is no whole
  // number. The limit and the paths are checked before the project is looked up.
  for (const BadCase& c : std::vector<BadCase>{
           {{{"path", "a.md"}, {"limit", "0"}}, "limit must be at least 1"},
           {{{"limit", "-3"}}, "limit must be at least 1"},
           {{{"path", "a.md"}, {"limit", "abc"}}, "invalid limit \"abc\""},
           {{{"limit", "1.5"}}, "invalid limit \"1.5\""},
           {{{"path", "../a.md"}}, "a.md"},
           {{{"pathPrefix", "Lore/../../"}}, "Lore"},
       }) {
    Answer a = History(*gm_, "Saga", c.params);
    EXPECT_EQ(a.status, 400) << a.body.dump();
    EXPECT_NE(a.body.value("error", "").find(c.want), std::string::npos) << a.body.dump();
  }
  Answer bad_body = gm_->Post(std::string(protocol::kVersionPath), {{"projectId", 7}});
  EXPECT_EQ(bad_body.status, 400);
  EXPECT_NE(bad_body.body.value("error", "").find("projectId"), std::string::npos) << bad_body.body.dump();

  Client anonymous(server_->base_url(), "");
  // The project and the version both exist, so only the lacking key can explain the 401.
  EXPECT_EQ(History(anonymous, "Saga", {}).status, 401);
  EXPECT_EQ(Fetch(anonymous, project_, mine).status, 401);
}

TEST_F(HistoryTest, GranteeSeesOnlyItsFolders) {
  Put("Lore/b.md", "lore");
  Put("secret.md", "hidden");
  Put("Lore/gone.md", "gone");
  Post("/api/sync/delete", {{"paths", {"Lore/gone.md", "secret.md"}}});
  // Both paths made anew: each history then holds a deleted file and a live one.
  bases_.clear();
  Put("secret.md", "hidden again");
  Put("Lore/gone.md", "back");
  // Read as the owner, to have the ids of both hidden versions for the player to try below.
  const FileHistoryResponse secrets = FileHistory("secret.md");
  ASSERT_EQ(secrets.Versions.size(), 2u);

  auto key = server_->AddAccount("player@example.com");
  ASSERT_TRUE(key.ok());
  {
    // The share is written straight into storage, and the block ends the session before the
    // player's first request.
    auto s = server_->service().storage().Begin();
    ASSERT_TRUE(s.ok());
    auto player = s->AccountByEmail("player@example.com");
    ASSERT_TRUE(player.ok() && *player);
    ASSERT_OK(s->AddShare(project_, (*player)->id, "Lore"));
    ASSERT_OK(s->Commit());
  }
  Client player(server_->base_url(), *key);

  auto listing = As<ProjectHistoryResponse>(History(player, "@gm/Saga", {}));
  // "Lore/gone.md" was uploaded anew last and so comes ahead of "Lore/b.md"; "secret.md" is left
  // out, though the owner's listing has it.
  EXPECT_EQ(Paths(listing), (std::vector<std::string>{"Lore/gone.md", "Lore/b.md"}));
  EXPECT_EQ(listing.Files[0].VersionCount, 2);
  auto lore = As<FileHistoryResponse>(History(player, "@gm/Saga", {{"path", "Lore/b.md"}}));
  ASSERT_EQ(Numbers(lore), (std::vector<int64_t>{1}));
  EXPECT_EQ(As<VersionContent>(Fetch(player, project_, lore.Versions[0])).Content, "lore");
  auto gone = As<FileHistoryResponse>(History(player, "@gm/Saga", {{"path", "Lore/gone.md"}}));
  EXPECT_FALSE(gone.Deleted);
  ASSERT_EQ(Numbers(gone), (std::vector<int64_t>{2, 1}));
  // This version belongs to a deleted file, which has no live path; access then goes by the path
  // of its newest version, here inside "Lore".
  EXPECT_EQ(As<VersionContent>(Fetch(player, project_, gone.Versions[1])).Content, "gone");

  // Outside the granted folder: the same answers as for what does not exist, for the live file
  // and the deleted one alike.
  auto hidden = As<FileHistoryResponse>(History(player, "@gm/Saga", {{"path", "secret.md"}}));
  EXPECT_TRUE(hidden.Versions.empty());
  EXPECT_FALSE(hidden.Deleted);
  // The first entry belongs to the live file, judged by where it lives, and the second to the
  // deleted one, judged by its newest version's path; both lie outside the share.
  for (const VersionEntry& secret : secrets.Versions) {
    Answer fetched = Fetch(player, project_, secret);
    EXPECT_EQ(fetched.status, 404) << secret.Version;
    EXPECT_EQ(fetched.body, Json({{"error", "version not found"}})) << secret.Version;
  }
}

}  // namespace
}  // namespace vq::server
