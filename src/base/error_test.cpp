/*
 * Checks how errors chain, match and print, and how a Result passes an error up through its
 * callers. The Error cases build short chains, mostly around one shared sentinel, and look at
 * text, identity and payload separately. The Result case uses Half and Quarter, so that a failure
 * can arise at either of two steps.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"

namespace vq {
namespace {

const Error& ErrSentinel() {
  // The static keeps one node for the whole run. Is compares identities, so a new Error on each
  // call would never match an earlier one.
  static const Error err = Error::New("sentinel");
  return err;
}

struct Payload {
  int code;
};

TEST(ErrorTest, WrapChainsMessagesAndMatchesSentinels) {
  Error err = Error::Wrap(Error::Wrap(ErrSentinel(), "inner"), "failed to get diff");
  EXPECT_EQ(err.message(), "failed to get diff: inner: sentinel");
  EXPECT_TRUE(err.Is(ErrSentinel()));
  EXPECT_FALSE(err.Is(Error::New("sentinel")));  // identity, not text
  EXPECT_EQ(fmt::format("{}", err), "failed to get diff: inner: sentinel");
}

TEST(ErrorTest, OkStaysOkWhenWrapped) {
  Error ok;
  EXPECT_TRUE(Error::Wrap(ok, "context").ok());
  EXPECT_EQ(fmt::format("{}", ok), "<nil>");
}

TEST(ErrorTest, WrappingPlacesCauseAnywhere) {
  // Puts the cause's text before the added text, an order Wrap cannot give. Is still succeeds
  // because the link to the cause does not depend on the message.
  Error err = Error::Wrapping(ErrSentinel(), fmt::format("{}: {}", ErrSentinel().message(), "\"aux\""));
  EXPECT_EQ(err.message(), "sentinel: \"aux\"");
  EXPECT_TRUE(err.Is(ErrSentinel()));
}

TEST(ErrorTest, AsFindsPayloadThroughChain) {
  Error typed = Error::WithPayload(Payload{42}, "typed", {ErrSentinel()});
  Error err = Error::Wrap(typed, "outer");
  ASSERT_NE(err.As<Payload>(), nullptr);
  EXPECT_EQ(err.As<Payload>()->code, 42);
  // The payload's type must be exactly the one asked for; holding an int member is not enough.
  EXPECT_EQ(err.As<int>(), nullptr);
  EXPECT_TRUE(err.Is(ErrSentinel()));  // through the payload node's declared matches
}

TEST(ErrorTest, MatchingAddsSentinelWithoutChangingText) {
  Error err = Error::New("open /x: no such file or directory").Matching(ErrNotExist());
  // The walk reaches the matching node through the cause link of the outer one.
  EXPECT_TRUE(Error::Wrap(err, "loading").Is(ErrNotExist()));
  EXPECT_FALSE(err.Is(ErrExist()));
  EXPECT_EQ(err.message(), "open /x: no such file or directory");
}

Result<int> Half(int n) {
  if (n % 2 != 0) return Errorf("odd number {}", n);
  return n / 2;
}

Result<int> Quarter(int n) {
  VQ_ASSIGN_OR_RETURN(int half, Half(n));
  VQ_ASSIGN_OR_RETURN(int quarter, Half(half));
  return quarter;
}

TEST(ResultTest, PropagatesFirstError) {
  EXPECT_EQ(*Quarter(8), 2);
  // Half(6) gives 3 and the second Half fails on it, so the message names 3 and not 6. Quarter(5)
  // already fails at the first step.
  EXPECT_EQ(Quarter(6).error().message(), "odd number 3");
  EXPECT_EQ(Quarter(5).value_or(-1), -1);
}

}  // namespace
}  // namespace vq
