// A thin RAII layer over SQLite's C API: a connection, prepared statements with bound
// parameters, and transactions that roll back unless committed.
// A Db is used by one thread at a time (callers serialise access, so the connection is opened
// without SQLite's own locking); statements belong to the thread that uses their Db.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vq::server {

class Statement;

class Db {
 public:
  // Opens (creating) the database file with WAL, synchronous=FULL, foreign keys, a busy
  // timeout and a page cache large enough to keep a big project's entries between requests.
  static Result<std::unique_ptr<Db>> Open(const std::string& path);
  ~Db();
  Db(const Db&) = delete;
  Db& operator=(const Db&) = delete;

  // Runs statements that take no parameters (schema, pragmas).
  Error Exec(std::string_view sql);
  Result<Statement> Prepare(std::string_view sql);
  int64_t Changes() const;

 private:
  explicit Db(sqlite3* handle) : handle_(handle) {}
  friend class Statement;
  Error LastError(std::string_view context) const;
  sqlite3* handle_;
};

// A prepared statement. Bind parameters by 1-based index, then Step through rows.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::string_view text);
  Statement& Bind(int index, int64_t value);
  Statement& BindNull(int index);
  Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }

  // True with a row, false when done.
  Result<bool> Step();
  // Steps to completion, for statements that return no rows.
  Error Run();
  void Reset();

  std::string Text(int column) const;
  // The column's text in place: valid until the next Step, Reset or column call on it.
  std::string_view TextView(int column) const;
  int64_t Int(int column) const;
  bool IsNull(int column) const;

 private:
  friend class Db;
  Statement(Db* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Db* db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE on construction (Begin); ROLLBACK on destruction unless Commit succeeded.
class Transaction {
 public:
  static Result<std::unique_ptr<Transaction>> Begin(Db& db);
  ~Transaction();
  Error Commit();

 private:
  explicit Transaction(Db& db) : db_(db) {}
  Db& db_;
  bool done_ = false;
};

}  // namespace vq::server
