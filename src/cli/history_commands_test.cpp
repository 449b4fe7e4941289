// The restore guard: what is written is what the user was shown.
#include "cli/history_commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "platform/crypto.h"
#include "testsupport/api_client.h"
#include "testsupport/api_server.h"
#include "testsupport/home_fixture.h"

namespace vq::cli {
namespace {

// An input stream that runs `before` when it is first read, then answers "y".
class AnswerAfter : public std::streambuf {
 public:
  explicit AnswerAfter(std::function<void()> before) : before_(std::move(before)) {}

 protected:
  // Called when the stream has no characters left to read, which is first when RunRestore waits
  // for its answer. By then the file has been read and the diff shown, so `before_` runs exactly
  // between the two reads that the guard compares.
  int_type underflow() override {
    // The answer is given once; a further read sees the end of the input.
    if (answered_) return traits_type::eof();
    before_();
    answered_ = true;
    // Exposes both characters, 'y' and the newline. The first one is returned but not consumed, as
    // underflow requires.
    setg(answer_, answer_, answer_ + 2);
    return traits_type::to_int_type(answer_[0]);
  }

 private:
  std::function<void()> before_;
  bool answered_ = false;
  char answer_[2] = {'y', '\n'};
};

class RestoreGuardTest : public config::HomeFixture {
 protected:
  // Starts a local API server, points the configuration at it and uploads two versions of one
  // file, so that RunRestore has an older version to go back to.
  void SetUp() override {
    HomeFixture::SetUp();
    auto started = testing::ApiServer::Start();
    ASSERT_OK(started);
    server_ = std::move(started).value();
    platform::SetEnv("TOMEKEEP_DEV_API", server_->base_url());
    tmp_.Write("home/.vq/config.json",
               R"({"apiKey":")" + server_->api_key() + R"(","email":"gm@example.com","env":"dev"})");
    // Two versions of a.md in project "work" (the working directory's name).
    testing::ApiClient api(server_->base_url(), server_->api_key());
    api.SetSyncToken(platform::Sha256Hex("host"));
    testing::ApiAnswer diff =
        api.Post("/api/sync/diff", {{"projectName", "work"}, {"files", Json::array()}, {"holder", "host"}});
    ASSERT_EQ(diff.status, 200) << diff.raw;
    const std::string pid = diff.body["projectId"];
    std::string base;
    for (const std::string text : {"one\n", "two\n"}) {
      const std::string hash = platform::Sha256Hex(text);
      testing::ApiAnswer up =
          api.Post("/api/sync/upload-batch",
                   {{"projectId", pid},
                    {"files", {{{"path", "a.md"}, {"hash", hash}, {"content", text}, {"baseHash", base}}}}});
      ASSERT_EQ(up.status, 200) << up.raw;
      // Each upload names the hash it builds on: empty for "one", then the hash of "one" for
      // "two".
      base = hash;
    }
    // The local file equals version 2, so going back to version 1 is a real change.
    tmp_.Write("work/a.md", "two\n");
  }

  std::unique_ptr<testing::ApiServer> server_;
};

TEST_F(RestoreGuardTest, StopsWhenTheFileChangesWhileThePromptWaits) {
  AnswerAfter edit([&] { tmp_.Write("work/a.md", "two, edited\n"); });
  std::istream in(&edit);
  std::ostringstream out;
  Error err = RunRestore("a.md", "1", Confirmed::kNo, in, out);
  EXPECT_EQ(err.message(),
            "a.md changed while the restore was waiting — nothing was written; run the restore again");
  EXPECT_EQ(tmp_.Read("work/a.md"), "two, edited\n");

  // The same restore without an edit in between goes through, which shows that it was the change
  // that stopped the first one.
  AnswerAfter nothing([] {});
  std::istream yes(&nothing);
  ASSERT_OK(RunRestore("a.md", "1", Confirmed::kNo, yes, out));
  EXPECT_EQ(tmp_.Read("work/a.md"), "one\n");
}

}  // namespace
}  // namespace vq::cli
