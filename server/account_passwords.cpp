/*
 * Sets account passwords and checks them at sign-in. Both ways of setting one test the new
 * password, hash it and hand the hash to one helper, which finds the account and writes in a
 * single transaction. The check reads the stored hash in a session of its own, closes it,
 * verifies, and returns to the helper if the hash is due for renewal.
 */
#include "server/account_passwords.h"

#include <fmt/format.h>

#include "base/text.h"
#include "server/password_hash.h"

namespace vq::server {

namespace {

Error StorePasswordHash(Storage& storage, const std::string& email, const std::string& hash) {
  VQ_ASSIGN_OR_RETURN(Session s, storage.Begin());
  VQ_ASSIGN_OR_RETURN(std::optional<Account> account, s.AccountByEmail(email));
  if (!account) return Error::Wrapping(ErrNotExist(), fmt::format("no account {}", Quote(email)));
  VQ_TRY(s.SetPasswordHash(account->id, hash));
  return s.Commit();
}

}  // namespace

Error SetAccountPassword(Storage& storage, const std::string& email, std::string_view password) {
  VQ_TRY(CheckNewPassword(password));
  return StorePasswordHash(storage, email, HashPassword(password));
}

Result<std::string> AddAccountWithPassword(SyncService& service, const std::string& email,
                                           const std::string& name, std::string_view password) {
  VQ_TRY(CheckNewPassword(password));
  std::string hash = HashPassword(password);
  VQ_ASSIGN_OR_RETURN(std::string key, service.AddAccount(email, name));
  // The account exists by now, so a failure here leaves it without a password; the wrapped message
  // tells the operator so.
  VQ_TRY(Error::Wrap(StorePasswordHash(service.storage(), email, hash), "account made without its password"));
  return key;
}

Result<PasswordCheck> CheckAccountPassword(Storage& storage, const std::string& email,
                                           std::string_view password) {
  PasswordCheck check;
  std::string stored;
  {
    VQ_ASSIGN_OR_RETURN(Session s, storage.Begin());
    VQ_ASSIGN_OR_RETURN(std::optional<Account> account, s.AccountByEmail(email));
    check.account_exists = account.has_value();
    if (account) {
      VQ_ASSIGN_OR_RETURN(stored, s.PasswordHash(account->id));
    }
  }
  // Runs for an unknown address too, with `stored` still empty.
  check.matches = VerifyPassword(password, stored);
  // Only a match proves that `password` is the one to hash again.
  if (check.matches && PasswordNeedsRehash(stored)) {
    VQ_TRY(StorePasswordHash(storage, email, HashPassword(password)));
  }
  return check;
}

}  // namespace vq::server
