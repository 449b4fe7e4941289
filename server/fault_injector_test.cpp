/*
 * Checks the generator against fixed expected values, and the injector by running it for many
 * requests and counting. Draws turns a run into a string with one letter per request, so a whole
 * sequence can be compared or counted at once. Every run is seeded, so the outcomes are the same
 * each time.
 */
#include "server/fault_injector.h"

#include <gtest/gtest.h>

#include <string>

namespace vq::server {
namespace {

// One letter per request: '.' no fault, '5' a 503, 'x' a dropped connection.
std::string Draws(FaultOptions options, int n) {
  // A new injector per call starts again from the seed, which the comparison of equal seeds relies
  // on.
  FaultInjector injector(options);
  std::string out;
  for (int i = 0; i < n; ++i) {
    switch (injector.Next()) {
      case Fault::kNone:
        out += '.';
        break;
      case Fault::kUnavailable:
        out += '5';
        break;
      case Fault::kDrop:
        out += 'x';
        break;
    }
  }
  return out;
}

TEST(SplitMix64, FollowsTheReferenceSequence) {
  // The first outputs of the published reference implementation for this seed.
  SplitMix64 rng(1234567);
  EXPECT_EQ(rng.Next(), 6457827717110365317ull);
  EXPECT_EQ(rng.Next(), 3203168211198807973ull);
  EXPECT_EQ(rng.Next(), 9817491932198370423ull);
}

TEST(FaultInjector, SameSeedSameFaultsOtherSeedOthers) {
  const std::string a = Draws({0.5, 42}, 200);
  EXPECT_EQ(a, Draws({0.5, 42}, 200));
  EXPECT_NE(a, Draws({0.5, 43}, 200));
}

TEST(FaultInjector, RateSetsTheShareOfFaultsSplitEvenlyBetweenKinds) {
  struct Case {
    double rate;
    double min_share, max_share;
  };
  // At rate 0.1 the 4000 draws should hold about 400 faults, and 280 to 520 pass; at 0 and 1 the
  // share must be exact.
  for (const Case& c : {Case{0, 0, 0}, Case{0.1, 0.07, 0.13}, Case{0.5, 0.45, 0.55}, Case{1, 1, 1}}) {
    const int n = 4000;
    const std::string draws = Draws({c.rate, 7}, n);
    const auto unavailable = std::count(draws.begin(), draws.end(), '5');
    const auto dropped = std::count(draws.begin(), draws.end(), 'x');
    const double share = static_cast<double>(unavailable + dropped) / n;
    EXPECT_GE(share, c.min_share) << "rate " << c.rate;
    EXPECT_LE(share, c.max_share) << "rate " << c.rate;
    // With no faults the division below would be 0 by 0.
    if (c.rate > 0) {
      // Each kind is about half of the faults.
      const double drop_share = static_cast<double>(dropped) / static_cast<double>(unavailable + dropped);
      EXPECT_GT(drop_share, 0.4) << "rate " << c.rate;
      EXPECT_LT(drop_share, 0.6) << "rate " << c.rate;
    }
  }
}

}  // namespace
}  // namespace vq::server
