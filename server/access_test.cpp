// Every endpoint tried by an account the project is not shared with, and by a grantee on paths
// outside its folders: each is refused and the owner's files stay as they were.
#include <gtest/gtest.h>

#include <functional>

#include "testsupport/shared_project_fixture.h"

namespace vq::server {
namespace {

using testing::ApiAnswer;
using testing::ApiClient;

// A request held as a function, so that one list can be sent through whichever client a test
// picks. A status of 0 or a null body leaves the expectation to the code that uses the list:
// ProjectRequests fills in 404 and kNotFound, while the grantee test reads 0 as 403 and skips the
// comparison of the body.
struct Attempt {
  std::string label;
  std::function<ApiAnswer(ApiClient&)> send;
  int status = 0;      // the refusal expected
  Json body = Json();  // the exact answer expected, when not null
};

// Nothing is sent here. The path and body are moved into the closure, so the attempt stays valid
// after the arguments that built it are gone.
std::function<ApiAnswer(ApiClient&)> Post(std::string path, Json body) {
  return [path = std::move(path), body = std::move(body)](ApiClient& c) { return c.Post(path, body); };
}

// Sends the one-byte file "P" together with its true hash, so a refusal cannot come from a hash
// that does not match. The file name is what follows the last slash: "Library/NPCs/face.png" is
// sent as "face.png".
std::function<ApiAnswer(ApiClient&)> Upload(std::string id, std::string path) {
  return [id = std::move(id), path = std::move(path)](ApiClient& c) {
    return c.Multipart("/api/sync/upload",
                       {{"projectId", id}, {"path", path}, {"hash", platform::Sha256Hex("P")}},
                       path.substr(path.rfind('/') + 1), "P");
  };
}

std::function<ApiAnswer(ApiClient&)> Get(std::string path) {
  return [path = std::move(path)](ApiClient& c) { return c.Get(path); };
}

// Compared as whole bodies, so an extra field that gave something away would fail the test as
// surely as a different message.
const Json kNotFound = {{"error", "Project not found"}};
const Json kNoVersion = {{"error", "version not found"}};

// Requests that name the project `id` (or, by reference, "@gm/Keep") and its files;
// `version` is one of the project's versions as its history lists it.
std::vector<Attempt> ProjectRequests(const std::string& id, const Json& version) {
  // A document that exists in the shared folder, so the refusals below are about who asks and not
  // about a missing file.
  const std::string md = "Library/NPCs/tanner.md";
  const std::string hash = platform::Sha256Hex("x");
  // Entries that give no status or body get the common answer in the loop below. Only "version"
  // brings its own, because a version that cannot be seen is reported as a missing version and not
  // as a missing project.
  std::vector<Attempt> attempts = {
      {"probe by name", Post("/api/sync/diff", {{"projectName", "@gm/Keep"}, {"files", Json::array()}})},
      {"full diff by name",
       Post("/api/sync/diff", {{"projectName", "@gm/Keep"}, {"files", Json::array()}, {"holder", "h"}})},
      {"diff by id",
       Post("/api/sync/diff", {{"projectName", "@gm/Keep"}, {"projectId", id}, {"files", Json::array()}})},
      {"acquire by name", Post("/api/sync/acquire", {{"projectName", "@gm/Keep"}, {"holder", "h"}})},
      {"acquire by id",
       Post("/api/sync/acquire", {{"projectName", "Keep"}, {"projectId", id}, {"holder", "h"}})},
      {"release", Post("/api/sync/release", {{"projectId", id}})},
      {"upload-batch",
       Post("/api/sync/upload-batch", {{"projectId", id},
                                       {"files", {{{"path", md}, {"hash", hash}, {"content", "x"}}}},
                                       {"folders", {"N/"}}})},
      {"upload", Upload(id, "Library/NPCs/face.png")},
      {"presign",
       Post("/api/sync/presign-upload",
            {{"projectId", id}, {"path", "Library/NPCs/big.png"}, {"hash", hash}, {"sizeBytes", 5000000}})},
      {"finalize", Post("/api/sync/finalize-upload",
                        {{"projectId", id}, {"path", "Library/NPCs/big.png"}, {"uploadId", "u"}})},
      {"download", Post("/api/sync/download", {{"projectId", id}, {"paths", {md, "Secrets/plot.md"}}})},
      {"delete", Post("/api/sync/delete", {{"projectId", id}, {"paths", {md}}})},
      {"move",
       Post("/api/sync/move", {{"projectId", id}, {"moves", {{{"from", md}, {"to", "Library/NPCs/t.md"}}}}})},
      {"check", [id](ApiClient& c) { return c.Get("/api/sync/check?projectId=" + id); }},
      {"delete-project", Post("/api/sync/delete-project", {{"projectName", "@gm/Keep"}})},
      {"file history", Get("/api/sync/history?projectName=%40gm%2FKeep&path=Library%2FNPCs%2Ftanner.md")},
      {"project history", Get("/api/sync/history?projectName=%40gm%2FKeep")},
      {"version",
       Post("/api/sync/version",
            {{"projectId", id}, {"versionId", version["id"]}, {"source", version["source"]}}),
       404, kNoVersion},
  };
  // Runs over the finished list, so a new entry needs only a label and a request unless its answer
  // differs from the usual one.
  for (Attempt& a : attempts) {
    if (a.status == 0) a.status = 404;
    if (a.body.is_null()) a.body = kNotFound;
  }
  return attempts;
}

class AccessTest : public SharedProjectTest {
 protected:
  // The newest version of a file, as the owner's history lists it.
  Json NewestVersion(const std::string& escaped_path) {
    // The owner can use the plain name "Keep", where the other accounts' requests say "@gm/Keep".
    // The path goes into the query as it is, so callers must pass it already escaped, with "%2F"
    // for each slash.
    ApiAnswer h = owner_->Get("/api/sync/history?projectName=Keep&path=" + escaped_path);
    // An ASSERT_ macro needs a function that returns void, so a bad status is recorded here and
    // the test goes on.
    EXPECT_EQ(h.status, 200) << h.raw;
    return h.body["versions"][0];
  }
};

// Sends each request twice as the stranger, once with the real project id and once with an
// invented one, and wants equal answers. Both lists come from ProjectRequests, so index i is the
// same kind of request in each, and a difference would tell the stranger that the project exists.
TEST_F(AccessTest, AnotherAccountReachesNothingAndLearnsNothing) {
  const Json before = OwnerFiles();
  const Json version = NewestVersion("Library%2FNPCs%2Ftanner.md");
  const std::vector<Attempt> real = ProjectRequests(id_, version);
  Json other_version = version;
  // Only the id is replaced. The source stays that of a real version, so the two version requests
  // differ in nothing but the ids they name.
  other_version["id"] = "999999";
  const std::vector<Attempt> made_up = ProjectRequests("0123456789abcdef01234567", other_version);
  for (size_t i = 0; i < real.size(); ++i) {
    SCOPED_TRACE(real[i].label);
    ApiAnswer a = real[i].send(*stranger_);
    EXPECT_EQ(a.status, real[i].status) << a.raw;
    EXPECT_EQ(a.body, real[i].body);
    // The same answer as for a project that does not exist.
    ApiAnswer b = made_up[i].send(*stranger_);
    EXPECT_EQ(b.status, a.status);
    EXPECT_EQ(b.body, a.body);
    // Checked after every pair and not once at the end, so that the trace label names the request
    // that changed something.
    EXPECT_EQ(OwnerFiles(), before);
  }
  // An account with no projects gets null here and not an empty array; the comparison tells the
  // two apart.
  EXPECT_EQ(stranger_->Get("/api/sync/projects").body, Json({{"projects", nullptr}}));
  // The grantee's requests inside its folder are the control: they succeed.
  EXPECT_EQ(grantee_->Post("/api/sync/download", {{"projectId", id_}, {"paths", {"Library/NPCs/tanner.md"}}})
                .status,
            200);
}

// The grantee may know that the project exists, so the usual refusal is a 403 with a reason
// instead of the stranger's 404. Reads of history and versions are the exception: there, what lies
// outside the grant has to look as if it did not exist.
TEST_F(AccessTest, GranteeIsRefusedOutsideItsFolders) {
  const std::string hash = platform::Sha256Hex("x");
  auto file = [&](const std::string& path) { return Json{{"path", path}, {"hash", hash}, {"content", "x"}}; };
  // update() replaces whole top-level keys. An extra "files" takes the place of the empty array,
  // while an extra "folders" or "tombstones" leaves it empty, so the batch then holds nothing but
  // the item under test.
  auto batch = [&](Json extra) {
    Json body = {{"projectId", id_}, {"files", Json::array()}};
    body.update(extra);
    return Post("/api/sync/upload-batch", body);
  };
  // Both ends matter: the cases below put the source, the target or both outside the grant. A path
  // ending in a slash moves a folder.
  auto move = [&](const std::string& from, const std::string& to) {
    return Post("/api/sync/move", {{"projectId", id_}, {"moves", {{{"from", from}, {"to", to}}}}});
  };
  auto del = [&](Json paths) { return Post("/api/sync/delete", {{"projectId", id_}, {"paths", paths}}); };
  // Each case touches at least one path beyond Library/NPCs/. Mixed requests must fail as a whole:
  // if ok.md were stored while x.md was refused, the comparison of the owner's files would show
  // it. "Library/NPCs.md" begins with the same letters as the granted folder but lies beside it,
  // which a prefix test without the slash would miss.
  const std::vector<Attempt> attempts = {
      {"new document outside", batch({{"files", {file("Secrets/new.md")}}})},
      {"inside and outside in one batch",
       batch({{"files", {file("Library/NPCs/ok.md"), file("Library/x.md")}}})},
      {"replaced document outside", batch({{"files", {file("Library/Spells/fireball.md")}}})},
      {"tombstone outside",
       batch({{"tombstones",
               {{{"path", "Secrets/huge.pdf"}, {"hash", hash}, {"size", 1}, {"reason", "too_large"}}}}})},
      {"folder outside", batch({{"folders", {"Secrets/new/"}}})},
      {"name that only differs in case from the grant", batch({{"files", {file("Library/NPCs.md")}}})},
      {"binary upload", Upload(id_, "Secrets/face.png")},
      {"presign",
       Post("/api/sync/presign-upload",
            {{"projectId", id_}, {"path", "Secrets/big.png"}, {"hash", hash}, {"sizeBytes", 5000000}})},
      {"finalize", Post("/api/sync/finalize-upload",
                        {{"projectId", id_}, {"path", "Secrets/big.png"}, {"uploadId", "u"}})},
      {"download outside", Post("/api/sync/download", {{"projectId", id_}, {"paths", {"Secrets/plot.md"}}})},
      {"download inside and outside",
       Post("/api/sync/download",
            {{"projectId", id_}, {"paths", {"Library/NPCs/tanner.md", "Secrets/map.png"}}})},
      {"delete outside", del({"Secrets/plot.md"})},
      {"delete of the folder above the grant", del({"Library/"})},
      {"move out of the folder", move("Library/NPCs/tanner.md", "Secrets/tanner.md")},
      {"move into the folder", move("Secrets/plot.md", "Library/NPCs/plot.md")},
      {"move of the granted folder", move("Library/NPCs/", "Library/Foes/")},
      {"move of the folder above", move("Library/", "Lib/")},
      {"delete-project", Post("/api/sync/delete-project", {{"projectName", "@gm/Keep"}})},
      // Versions outside look like versions that do not exist.
      {"version outside",
       [&, v = NewestVersion("Secrets%2Fplot.md")](ApiClient& c) {
         // The version is looked up as the owner while the list is being built, since the grantee
         // could not get its id from the history. It is a real version, so the 404 comes from the
         // grant.
         return c.Post("/api/sync/version",
                       {{"projectId", id_}, {"versionId", v["id"]}, {"source", v["source"]}});
       },
       404, kNoVersion},
  };
  // One snapshot serves all attempts, so a change made by one of them would also fail every later
  // comparison.
  const Json before = OwnerFiles();
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.label);
    ApiAnswer answer = a.send(*grantee_);
    // A status of 0 stands for the 403 that is usual in this list.
    EXPECT_EQ(answer.status, a.status == 0 ? 403 : a.status) << answer.raw;
    if (!a.body.is_null()) {
      EXPECT_EQ(answer.body, a.body);
    }
    // Every refusal must carry a message, whichever status it has. value() throws on a body that
    // is not a JSON object, so an answer of another shape fails too.
    EXPECT_FALSE(answer.body.value("error", "").empty()) << answer.raw;
    // A missing "files" and a null one both pass. This matters most for the download of one path
    // inside and one outside, which must not return the permitted half.
    EXPECT_EQ(answer.body.value("files", Json()), Json()) << "nothing may be handed out";
    EXPECT_EQ(OwnerFiles(), before);
  }
  // The message repeats only the path the grantee sent, so it does not reveal whether a file is
  // there.
  EXPECT_EQ(grantee_->Post("/api/sync/download", {{"projectId", id_}, {"paths", {"Secrets/plot.md"}}})
                .body["error"],
            "\"Secrets/plot.md\" is outside the folders shared with you");

  // History outside the folders reads like the history of a path that never existed.
  ApiAnswer outside = grantee_->Get("/api/sync/history?projectName=%40gm%2FKeep&path=Secrets%2Fplot.md");
  // This path lies inside the grant and has no history, so it gives the plain empty answer that
  // the outside path has to match.
  ApiAnswer never =
      grantee_->Get("/api/sync/history?projectName=%40gm%2FKeep&path=Library%2FNPCs%2Fnever.md");
  EXPECT_EQ(outside.status, 200);
  EXPECT_EQ(outside.body, never.body);
  ApiAnswer listing = grantee_->Get("/api/sync/history?projectName=%40gm%2FKeep");
  // Stops the test here on failure, since the next line reads the file list from this body.
  ASSERT_EQ(listing.status, 200) << listing.raw;
  // The project's history is answered for a grantee but cut down to the granted folder; the
  // owner's files under Secrets/ and Library/Spells/ must not be listed.
  EXPECT_EQ(Paths(listing.body["files"]), std::vector<std::string>{"Library/NPCs/tanner.md"});
}

}  // namespace
}  // namespace vq::server
