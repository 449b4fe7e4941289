/*
 * Wraps a SQLite connection, its statements and its transactions in objects that release them on
 * destruction. Db::Open makes the connection, Prepare hands out a Statement that is bound, stepped
 * and read, and Transaction brackets a group of writes. SQLite's result codes become Error values
 * carrying the connection's message. Statement and Transaction only point at their Db, so it must
 * outlive their use.
 */
#include "server/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace vq::server {

Result<std::unique_ptr<Db>> Db::Open(const std::string& path) {
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &handle,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand back a handle even when opening fails; its message is copied before the
    // close below frees it.
    std::string msg = handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close(handle);
    return Errorf("open database {}: {}", path, msg);
  }
  std::unique_ptr<Db> db(new Db(handle));
  sqlite3_busy_timeout(handle, 10000);
  // 64 MiB of pages: a project of 100,000 entries is read from memory, not from the file, on
  // every diff.
  VQ_TRY(
      db->Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
               "PRAGMA cache_size=-65536;"));
  return db;
}

// The v2 close waits for statements not yet finalized instead of failing on them.
Db::~Db() { sqlite3_close_v2(handle_); }

// Call it straight after the failing call, since a later call on the connection replaces the
// message.
Error Db::LastError(std::string_view context) const {
  return Errorf("{}: {}", context, sqlite3_errmsg(handle_));
}

Error Db::Exec(std::string_view sql) {
  // sqlite3_exec needs a terminating zero, which a string_view does not promise.
  std::string text(sql);
  char* msg = nullptr;
  if (sqlite3_exec(handle_, text.c_str(), nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string err = msg != nullptr ? msg : "unknown error";
    sqlite3_free(msg);
    return Errorf("sql: {}", err);
  }
  return Error();
}

Result<Statement> Db::Prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles just the first statement in the text; scripts of several go through Exec.
  if (sqlite3_prepare_v2(handle_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return LastError("prepare");
  }
  return Statement(this, stmt);
}

int64_t Db::Changes() const { return sqlite3_changes64(handle_); }

// Emptying the source leaves one owner; finalizing a null statement does nothing.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string may go before Step.
  sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  return *this;
}

Statement& Statement::Bind(int index, int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::BindNull(int index) {
  sqlite3_bind_null(stmt_, index);
  return *this;
}

Result<bool> Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->LastError("step");
}

Error Statement::Run() {
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, Step());
    if (!row) return Error();
  }
}

void Statement::Reset() {
  // A reset alone keeps the old bindings, and a stepped statement must be reset before it takes
  // new ones.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int column) const { return std::string(TextView(column)); }

std::string_view Statement::TextView(int column) const {
  // The text is fetched before its length, so that the length is that of the UTF-8 form. NULL
  // reads as empty; IsNull tells the two apart.
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (p == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(p),
                          static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

Result<std::unique_ptr<Transaction>> Transaction::Begin(Db& db) {
  // IMMEDIATE takes the write lock now, so a busy database shows here and not halfway through the
  // writes.
  VQ_TRY(db.Exec("BEGIN IMMEDIATE"));
  return std::unique_ptr<Transaction>(new Transaction(db));
}

Transaction::~Transaction() {
  if (!done_) (void)db_.Exec("ROLLBACK");
}

Error Transaction::Commit() {
  VQ_TRY(db_.Exec("COMMIT"));
  // Set only after success, so a failed COMMIT is still rolled back by the destructor.
  done_ = true;
  return Error();
}

}  // namespace vq::server
