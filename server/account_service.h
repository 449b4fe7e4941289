// Accounts and their API keys: adding an account, issuing another key, and finding the account
// a key belongs to. A key is handed out once and stored only as its SHA-256 hash.
// Thread-safe: all state lives in the backend's Storage.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "server/service_backend.h"

namespace vq::server {

class AccountService {
 public:
  explicit AccountService(ServiceBackend& backend) : b_(backend) {}

  // Each returns a new API key.
  Result<std::string> AddAccount(const std::string& email, const std::string& name);
  Result<std::string> IssueKey(const std::string& email);
  // The account an API key belongs to, or nothing.
  Result<std::optional<Account>> Authenticate(const std::string& api_key);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
