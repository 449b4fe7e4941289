/*
 * Makes accounts and API keys and finds the account behind a key. A new key is returned only after
 * its hash is committed, so a failed transaction hands out no key. Authenticate hashes what it is
 * given in the same way and looks that up.
 */
#include "server/account_service.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/crypto.h"
#include "server/email_address.h"

namespace vq::server {

namespace {

std::string NewApiKey() { return "tk_" + NewId(24); }

}  // namespace

Result<std::string> AccountService::AddAccount(const std::string& email, const std::string& name) {
  VQ_TRY(CheckEmail(email));
  std::string key = NewApiKey();
  int64_t now = UnixNanos(b_.clock.Now());
  VQ_ASSIGN_OR_RETURN(auto s, b_.storage->Begin());
  // Without a name the part before the "@" is used: "gm@host" becomes "gm".
  VQ_ASSIGN_OR_RETURN(Account account,
                      s.CreateAccount(email, name.empty() ? email.substr(0, email.find('@')) : name, now));
  // Same transaction as the account, so neither is stored without the other.
  VQ_TRY(s.AddKey(account.id, platform::Sha256Hex(key), now));
  VQ_TRY(s.Commit());
  return key;
}

Result<std::string> AccountService::IssueKey(const std::string& email) {
  std::string key = NewApiKey();
  VQ_ASSIGN_OR_RETURN(auto s, b_.storage->Begin());
  VQ_ASSIGN_OR_RETURN(auto account, s.AccountByEmail(email));
  if (!account) return Error::Wrapping(ErrNotExist(), fmt::format("no account {}", Quote(email)));
  VQ_TRY(s.AddKey(account->id, platform::Sha256Hex(key), UnixNanos(b_.clock.Now())));
  VQ_TRY(s.Commit());
  return key;
}

Result<std::optional<Account>> AccountService::Authenticate(const std::string& api_key) {
  // An empty key means no account, not an error.
  if (api_key.empty()) return std::optional<Account>();
  VQ_ASSIGN_OR_RETURN(auto s, b_.storage->Begin());
  return s.AccountByKeyHash(platform::Sha256Hex(api_key));
}

}  // namespace vq::server
