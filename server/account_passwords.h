// Passwords of accounts: set from the command line, checked by the sign-in page. Hashing is slow
// on purpose, so it runs outside any storage transaction.
// Thread-safe as Storage is.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "server/storage.h"
#include "server/sync_service.h"

namespace vq::server {

// Sets or replaces the password of the account with this address.
Error SetAccountPassword(Storage& storage, const std::string& email, std::string_view password);

// A new account with a password (checked before anything is made); returns its first API key.
Result<std::string> AddAccountWithPassword(SyncService& service, const std::string& email,
                                           const std::string& name, std::string_view password);

struct PasswordCheck {
  bool account_exists = false;
  bool matches = false;  // never true for an account without a password
};

// Checks `password` against the account with this address, doing the same work whether or not
// the account exists or has a password. A match made with weaker parameters than new hashes
// get stores a new hash.
Result<PasswordCheck> CheckAccountPassword(Storage& storage, const std::string& email,
                                           std::string_view password);

}  // namespace vq::server
