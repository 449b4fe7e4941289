/*
 * Checks the stored text's format, matching of right and wrong passwords, hashes with fewer
 * rounds, damaged texts and the length limits. Except for the first test, hashes are made with
 * 1000 rounds, which keeps them quick and below the current setting.
 */
#include "server/password_hash.h"

#include <gtest/gtest.h>

#include <regex>

namespace vq::server {
namespace {

TEST(PasswordHashTest, StoresAlgorithmRoundsSaltAndKeyAndVerifies) {
  const std::string stored = HashPassword("correct horse battery");
  // The 16 salt bytes take 32 hexadecimal digits and the 32 key bytes take 64.
  EXPECT_TRUE(std::regex_match(stored, std::regex(R"(pbkdf2-sha256\$600000\$[0-9a-f]{32}\$[0-9a-f]{64})")))
      << stored;
  EXPECT_EQ(stored.find("correct horse battery"), std::string::npos);
  EXPECT_NE(HashPassword("correct horse battery"), stored) << "every hash has its own salt";
  EXPECT_FALSE(PasswordNeedsRehash(stored));

  struct Case {
    std::string password;
    bool matches;
  };
  // The wrong passwords are near misses: one character short, a trailing space, a different case,
  // and nothing at all. They show that the input is neither trimmed nor case-folded.
  const Case cases[] = {
      {"correct horse battery", true},
      {"correct horse batter", false},
      {"correct horse battery ", false},
      {"Correct horse battery", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(VerifyPassword(c.password, stored), c.matches) << c.password;
}

TEST(PasswordHashTest, OlderParametersStillVerifyAndAskForARehash) {
  const std::string weak = HashPassword("correct horse battery", 1000);
  EXPECT_TRUE(weak.starts_with("pbkdf2-sha256$1000$")) << weak;
  EXPECT_TRUE(VerifyPassword("correct horse battery", weak));
  EXPECT_FALSE(VerifyPassword("wrong", weak));
  // 1000 rounds are fewer than 600000, which alone makes the hash due for renewal; its salt and
  // key have full length.
  EXPECT_TRUE(PasswordNeedsRehash(weak));
}

TEST(PasswordHashTest, NothingMatchesAMissingOrDamagedHash) {
  const std::string good = HashPassword("correct horse battery", 1000);
  const size_t last = good.rfind('$');
  // The algorithm name has 13 characters, so the first '$' is at index 13 and a search from 14
  // finds the one after the rounds. What follows it is the valid salt and key, so those cases
  // differ from a good hash only in the algorithm or the rounds. Dropping the key leaves three
  // parts, and "$extra" makes five.
  const std::string damaged[] = {
      "",                                                        // no password
      "correct horse battery",                                   // a password in clear never matches
      "scrypt$1000$" + good.substr(good.find('$', 14) + 1),      // unknown algorithm
      "pbkdf2-sha256$0$" + good.substr(good.find('$', 14) + 1),  // no rounds
      "pbkdf2-sha256$x$" + good.substr(good.find('$', 14) + 1),
      "pbkdf2-sha256$99999999999$" + good.substr(good.find('$', 14) + 1),
      good.substr(0, last),             // no key
      good.substr(0, last + 1) + "zz",  // not hexadecimal
      good + "$extra",
  };
  for (const std::string& stored : damaged) {
    EXPECT_FALSE(VerifyPassword("correct horse battery", stored)) << stored;
    EXPECT_FALSE(PasswordNeedsRehash(stored)) << stored;
  }
}

// Tests both sides of each limit: 7 and 8 bytes, then 1024 and 1025.
TEST(PasswordHashTest, NewPasswordsHaveASensibleLength) {
  EXPECT_FALSE(CheckNewPassword("").ok());
  EXPECT_EQ(CheckNewPassword("1234567").message(), "password too short: use at least 8 characters");
  EXPECT_TRUE(CheckNewPassword("12345678").ok());
  EXPECT_TRUE(CheckNewPassword(std::string(1024, 'x')).ok());
  EXPECT_EQ(CheckNewPassword(std::string(1025, 'x')).message(), "password too long: use at most 1024 bytes");
}

}  // namespace
}  // namespace vq::server
