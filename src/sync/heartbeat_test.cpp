// The heartbeat against a real tomekeep-server whose clock the test moves, so lock expiry takes
// no time; the heartbeat itself beats every few milliseconds.
#include "sync/heartbeat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "httpx/errors.h"
#include "testsupport/server_fixture.h"
#include "testsupport/test_util.h"

namespace vq::sync {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kBeat{5};
// Long enough for many beats however busy the machine is.
constexpr std::chrono::milliseconds kManyBeats{300};
constexpr std::chrono::milliseconds kLockLifetime{60'000};

class HeartbeatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::TestServerOptions options;
    options.clock = &clock_;
    options.service.lock_lifetime = kLockLifetime;
    auto started = testing::TestServer::Start(std::move(options));
    ASSERT_OK(started);
    server_ = std::move(started).value();
    a_ = ClientFor("pc-a");
    b_ = ClientFor("pc-b");
    auto diff = Take(a_);
    ASSERT_OK(diff);
    ASSERT_TRUE(diff->Locked);
    id_ = diff->ProjectID;
  }

  // A sync client of the same account with a token of its own, as a second machine has.
  Client ClientFor(const std::string& holder) const {
    Client client = NewClient(httpx::NewClient(server_->base_url(), server_->api_key()));
    client.Holder = holder;
    client.HTTP.ClientKind = "cli";
    client.HTTP.SyncToken = "token-of-" + holder;
    return client;
  }

  // The full diff of a pass, which takes the lock.
  Result<DiffResponse> Take(const Client& client) const {
    return client.Diff(DiffRequest{"Dragons", id_, {}, {}, client.Holder});
  }

  int64_t LockExpiryMs() {
    auto session = server_->service().storage().Begin();
    EXPECT_OK(session);
    if (!session.ok()) return 0;
    auto lock = session->GetLock(id_);
    EXPECT_OK(lock);
    return lock.ok() && lock->has_value() ? (*lock)->expires_ms : 0;
  }

  int64_t NowMs() const { return server::UnixMillis(clock_.Now()); }

  server::FakeClock clock_;
  std::unique_ptr<testing::TestServer> server_;
  Client a_, b_;
  std::string id_;
};

TEST_F(HeartbeatTest, RenewalsKeepTheLockUntilStopped) {
  clock_.Advance(50s);
  std::ostringstream out;
  std::function<void()> stop = startSyncHeartbeat(a_, id_, "Dragons", "pc-a", out, kBeat);
  // Wait for a renewal made at the new time.
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (LockExpiryMs() != NowMs() + kLockLifetime.count() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kBeat);
  }
  ASSERT_EQ(LockExpiryMs(), NowMs() + kLockLifetime.count());

  // Past the first expiry, the renewed lock still keeps the other machine out.
  clock_.Advance(50s);
  auto refused = Take(b_);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().Is(httpx::ErrSyncInProgress())) << refused.error().message();

  stop();
  // Stopped for good: once the lock runs out, the other machine gets it.
  clock_.Advance(kLockLifetime + 1s);
  auto taken = Take(b_);
  ASSERT_OK(taken);
  EXPECT_TRUE(taken->Locked);
  EXPECT_EQ(out.str(), "");
}

TEST_F(HeartbeatTest, AnotherHolderEndsTheHeartbeatSilently) {
  // The lock of a runs out and b takes it; a's heartbeat is refused and ends.
  clock_.Advance(kLockLifetime + 1s);
  ASSERT_OK(Take(b_));
  std::ostringstream out;
  std::function<void()> stop = startSyncHeartbeat(a_, id_, "Dragons", "pc-a", out, kBeat);
  std::this_thread::sleep_for(kManyBeats);

  // b lets go. A heartbeat still beating would take the free lock back within a beat.
  ASSERT_OK(b_.Release(id_));
  std::this_thread::sleep_for(kManyBeats);
  Client c = ClientFor("pc-c");
  auto taken = Take(c);
  ASSERT_OK(taken);
  EXPECT_TRUE(taken->Locked);
  stop();
  EXPECT_EQ(out.str(), "");
}

TEST_F(HeartbeatTest, OtherFailuresAreReportedAndTheHeartbeatGoesOn) {
  std::ostringstream out;
  std::function<void()> stop = startSyncHeartbeat(a_, "no-such-project", "Nowhere", "pc-a", out, kBeat);
  std::this_thread::sleep_for(kManyBeats);
  stop();
  const std::string report = out.str();
  const std::string line = "  Warning: sync-lock heartbeat failed: ";
  ASSERT_TRUE(report.starts_with(line)) << report;
  const std::string first = report.substr(0, report.find('\n') + 1);
  EXPECT_GT(first.size(), line.size() + 1) << "the error's message follows";
  // Beat after beat, the same warning.
  EXPECT_TRUE(report.substr(first.size()).starts_with(first)) << report;
}

TEST_F(HeartbeatTest, StopEndsTheWaitForTheFirstBeat) {
  std::ostringstream out;
  // Returns at once rather than after the hour (a hang here is the failure).
  std::function<void()> stop = startSyncHeartbeat(a_, id_, "Dragons", "pc-a", out, std::chrono::hours(1));
  stop();
  EXPECT_EQ(LockExpiryMs(), NowMs() + kLockLifetime.count());  // no renewal was sent
}

}  // namespace
}  // namespace vq::sync
