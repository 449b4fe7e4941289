/*
 * Keeps accounts, projects, files, versions, shares, locks and uploads in one SQLite database.
 * Storage::Open brings the tables up to date, and Storage::Begin hands out a Session that carries
 * the mutex lock and an open write transaction. Session methods prepare a statement, bind values
 * and turn rows into structs through One, All or a loop of their own. Their writes last only once
 * Commit succeeds, so after an error the caller can drop the Session and undo them together.
 * Project names, paths and shared folders are matched through a key column, which is computed here
 * both on write and on lookup.
 */
#include "server/storage.h"

#include <algorithm>

#include "base/hex.h"
#include "base/text.h"
#include "base/unicode.h"
#include "server/client_path.h"
#include "platform/crypto.h"

namespace vq::server {

namespace {

// Runs on every Open. IF NOT EXISTS skips tables that are already there, so a column added here
// would not reach an existing database; later columns come from kMigrations, which a fresh
// database runs as well. versions.file_id has no REFERENCES clause, so a file's history outlives
// its row in files.
constexpr std::string_view kSchema = R"sql(
CREATE TABLE IF NOT EXISTS settings(key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS accounts(
  id INTEGER PRIMARY KEY, email TEXT NOT NULL UNIQUE COLLATE NOCASE, slug TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL, created_ns INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS api_keys(
  hash TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), created_ns INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS projects(
  id TEXT PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id), name TEXT NOT NULL,
  name_key TEXT NOT NULL, created_ns INTEGER NOT NULL, updated_ns INTEGER NOT NULL,
  UNIQUE(account_id, name_key));
CREATE TABLE IF NOT EXISTS files(
  id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  path TEXT NOT NULL, path_key TEXT NOT NULL, kind INTEGER NOT NULL, content_hash TEXT NOT NULL,
  size INTEGER NOT NULL, rejection_reason TEXT NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL,
  updated_ns INTEGER NOT NULL, UNIQUE(project_id, path_key));
CREATE TABLE IF NOT EXISTS versions(
  id INTEGER PRIMARY KEY, file_id TEXT NOT NULL,
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE, path TEXT NOT NULL,
  path_key TEXT NOT NULL, content_hash TEXT NOT NULL, size INTEGER NOT NULL, device_id TEXT NOT NULL,
  created_ns INTEGER NOT NULL, needs_review INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS versions_by_file ON versions(file_id, id);
CREATE INDEX IF NOT EXISTS versions_by_path ON versions(project_id, path_key);
CREATE TABLE IF NOT EXISTS locks(
  project_id TEXT PRIMARY KEY REFERENCES projects(id) ON DELETE CASCADE, holder TEXT NOT NULL,
  expires_ms INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS uploads(
  id TEXT PRIMARY KEY, project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  path TEXT NOT NULL, hash TEXT NOT NULL, size INTEGER NOT NULL, token_hash TEXT NOT NULL,
  expires_ms INTEGER NOT NULL, state INTEGER NOT NULL, stored_hash TEXT NOT NULL, stored_size INTEGER NOT NULL);
)sql";

// Changes to the schema above, applied in order to any database whose PRAGMA user_version is
// below their number, each in a transaction of its own. Never edit a released step; add one.
struct Migration {
  // Numbers must rise through the array: Migrate reads the stored number once, walks from front to
  // back, and the last step applied leaves its number behind.
  int64_t version;
  std::string_view sql;
};
constexpr Migration kMigrations[] = {
    {1, R"sql(
ALTER TABLE projects ADD COLUMN state INTEGER NOT NULL DEFAULT 0;
CREATE TABLE shares(
  project_id TEXT NOT NULL REFERENCES projects(id) ON DELETE CASCADE,
  grantee_id INTEGER NOT NULL REFERENCES accounts(id), folder TEXT NOT NULL, folder_key TEXT NOT NULL,
  PRIMARY KEY(project_id, grantee_id, folder_key));
CREATE INDEX shares_by_grantee ON shares(grantee_id);
)sql"},
    // Accounts made before passwords have none ('') until the operator sets one.
    {2, R"sql(
ALTER TABLE accounts ADD COLUMN password_hash TEXT NOT NULL DEFAULT '';
)sql"},
    {3, R"sql(
ALTER TABLE locks ADD COLUMN token_hash TEXT NOT NULL DEFAULT '';
)sql"},
};

// Applies the steps whose number is above the stored one. A fresh database reports 0 and gets all
// three; one that reports 1 skips the first and gets 2 and 3.
Error Migrate(Db& db) {
  VQ_ASSIGN_OR_RETURN(auto st, db.Prepare("PRAGMA user_version"));
  VQ_ASSIGN_OR_RETURN(bool row, st.Step());
  int64_t current = row ? st.Int(0) : 0;
  for (const Migration& m : kMigrations) {
    if (m.version <= current) continue;
    VQ_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(db));
    VQ_TRY(db.Exec(m.sql));
    VQ_TRY(db.Exec(fmt::format("PRAGMA user_version = {}", m.version)));
    VQ_TRY(tx->Commit());
  }
  return Error();
}

std::string SlugBase(const std::string& email) {
  std::string local = email.substr(0, email.find('@'));
  std::string slug;
  for (char c : local) {
    char l = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    bool keep = (l >= 'a' && l <= 'z') || (l >= '0' && l <= '9');
    if (keep) {
      // Checking slug.back() folds a run of other characters into one hyphen, and checking for
      // empty keeps a hyphen from coming first. The bytes of a non-ASCII letter are such a run, so
      // "zoë" becomes "zo-" here and "zo" after the trim below.
      slug += l;
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  // A local part with no ASCII letter or digit, such as "__", leaves nothing to build on.
  return slug.empty() ? "user" : slug;
}

// Reads by position, so each query that uses it must select id, email, slug and name in that
// order.
Account ReadAccount(const Statement& st) {
  return Account{st.Int(0), st.Text(1), st.Text(2), st.Text(3)};
}

// ReadProject reads these by position: change the two together, and also SharedWithAccount, which
// spells out the same columns with a table prefix.
constexpr std::string_view kProjectColumns = "id, account_id, name, updated_ns, state";

Project ReadProject(const Statement& st) {
  return Project{st.Text(0), st.Int(1), st.Text(2), st.Int(3), static_cast<ProjectState>(st.Int(4))};
}

// Paired by position with ReadFile. path_key is left out, because the writers derive it again from
// path.
constexpr std::string_view kFileColumns =
    "id, project_id, path, kind, content_hash, size, rejection_reason, width, height";

FileRow ReadFile(const Statement& st) {
  FileRow row;
  row.id = st.Text(0);
  row.project_id = st.Text(1);
  row.path = st.Text(2);
  row.kind = static_cast<EntryKind>(st.Int(3));
  row.hash = st.Text(4);
  row.size = st.Int(5);
  row.rejection_reason = st.Text(6);
  row.width = st.Int(7);
  row.height = st.Int(8);
  return row;
}

// Paired by position with ReadVersion. VersionsAtPath appends two columns after these eight and
// reads them as 8 and 9, so a column added here shifts those.
constexpr std::string_view kVersionColumns =
    "id, file_id, path, content_hash, size, device_id, created_ns, needs_review";

VersionRow ReadVersion(const Statement& s) {
  return VersionRow{s.Int(0), s.Text(1), s.Text(2), s.Text(3), s.Int(4), s.Text(5), s.Int(6), s.Int(7) != 0};
}

// Gives the first row, or an empty optional when there is none; an error is kept apart from "not
// found". Further rows are not looked at, so it suits queries on a unique key.
template <class T, class Read>
Result<std::optional<T>> One(Statement& st, Read read) {
  VQ_ASSIGN_OR_RETURN(bool row, st.Step());
  if (!row) return std::optional<T>();
  return std::optional<T>(read(st));
}

// Collects the rows in the query's order. No rows give an empty vector, and an error midway
// discards what was read so far.
template <class T, class Read>
Result<std::vector<T>> All(Statement& st, Read read) {
  std::vector<T> out;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return out;
    out.push_back(read(st));
  }
}

}  // namespace

// The text is hexadecimal, so it is twice as long as the byte count: 16 bytes give 32 characters.
std::string NewId(size_t bytes) {
  return HexEncode(platform::SecureRandomBytes(bytes));
}

Result<std::unique_ptr<Storage>> Storage::Open(const std::string& path) {
  VQ_ASSIGN_OR_RETURN(auto db, Db::Open(path));
  // The tables must exist before Migrate, whose steps alter them. If either call fails, db goes
  // out of scope and closes the connection.
  VQ_TRY(Error::Wrap(db->Exec(kSchema), "schema"));
  VQ_TRY(Error::Wrap(Migrate(*db), "schema update"));
  return std::unique_ptr<Storage>(new Storage(std::move(db)));
}

Result<Session> Storage::Begin() {
  // The mutex is taken before BEGIN and moves into the Session along with the transaction, so
  // sessions take turns on the one connection. If BEGIN fails, the lock is released on return.
  std::unique_lock lock(mu_);
  VQ_ASSIGN_OR_RETURN(auto tx, Transaction::Begin(*db_));
  return Session(std::move(lock), *db_, std::move(tx));
}

Error Session::Commit() { return tx_->Commit(); }

Result<Account> Session::CreateAccount(const std::string& email, const std::string& name, int64_t now_ns) {
  // Looked up first so that a duplicate gets ErrExist instead of a bare constraint error. The
  // session's transaction already holds the write lock, so no other connection can add the address
  // between this check and the insert.
  VQ_ASSIGN_OR_RETURN(auto existing, AccountByEmail(email));
  if (existing) return Error::Wrapping(ErrExist(), fmt::format("account {} already exists", Quote(email)));
  std::string base = SlugBase(email);
  std::string slug = base;
  VQ_ASSIGN_OR_RETURN(auto taken, db_->Prepare("SELECT 1 FROM accounts WHERE slug = ?"));
  // Tries "ann", then "ann-2", "ann-3" and so on; the number is always put on base, not on the
  // last attempt.
  for (int n = 2;; ++n) {
    // The statement is reused on each pass and cannot take a new binding until it is reset.
    taken.Reset();
    taken.Bind(1, slug);
    VQ_ASSIGN_OR_RETURN(bool used, taken.Step());
    if (!used) break;
    slug = fmt::format("{}-{}", base, n);
  }
  VQ_ASSIGN_OR_RETURN(auto ins,
                      db_->Prepare("INSERT INTO accounts(email, slug, name, created_ns) VALUES(?, ?, ?, ?)"));
  ins.Bind(1, email).Bind(2, slug).Bind(3, name).Bind(4, now_ns);
  VQ_TRY(ins.Run());
  // Read back to learn the id SQLite assigned. The row is visible here before the commit, because
  // this is the same transaction.
  VQ_ASSIGN_OR_RETURN(auto made, AccountByEmail(email));
  return *made;
}

Result<std::optional<Account>> Session::AccountByEmail(const std::string& email) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT id, email, slug, name FROM accounts WHERE email = ?"));
  st.Bind(1, email);
  return One<Account>(st, ReadAccount);
}

Result<std::optional<Account>> Session::AccountById(int64_t id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT id, email, slug, name FROM accounts WHERE id = ?"));
  st.Bind(1, id);
  return One<Account>(st, ReadAccount);
}

Result<std::optional<Account>> Session::AccountBySlug(const std::string& slug) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT id, email, slug, name FROM accounts WHERE slug = ?"));
  st.Bind(1, slug);
  return One<Account>(st, ReadAccount);
}

// The stored hash is compared as exact text, so the caller must hash the key the same way as for
// AddKey.
Result<std::optional<Account>> Session::AccountByKeyHash(const std::string& key_hash) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT a.id, a.email, a.slug, a.name FROM api_keys k "
                                            "JOIN accounts a ON a.id = k.account_id WHERE k.hash = ?"));
  st.Bind(1, key_hash);
  return One<Account>(st, ReadAccount);
}

// Fails when the hash is already stored, for this or another account, and when the account does
// not exist.
Error Session::AddKey(int64_t account_id, const std::string& key_hash, int64_t now_ns) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO api_keys(hash, account_id, created_ns) VALUES(?, ?, ?)"));
  st.Bind(1, key_hash).Bind(2, account_id).Bind(3, now_ns);
  return st.Run();
}

Result<std::string> Session::PasswordHash(int64_t account_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT password_hash FROM accounts WHERE id = ?"));
  st.Bind(1, account_id);
  VQ_ASSIGN_OR_RETURN(auto hash, One<std::string>(st, [](const Statement& s) { return s.Text(0); }));
  // An unknown account and an account without a password both give an empty string, so the caller
  // must not take an empty result for a hash to check against.
  return hash.value_or("");
}

// An unknown account_id matches no row and is not reported as an error. The same holds for the
// other updates and deletes by id below.
Error Session::SetPasswordHash(int64_t account_id, const std::string& hash) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE accounts SET password_hash = ? WHERE id = ?"));
  st.Bind(1, hash).Bind(2, account_id);
  return st.Run();
}

Result<std::optional<Project>> Session::ProjectById(const std::string& id) {
  // Only the constant column list is formatted into the SQL; values are bound.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format("SELECT {} FROM projects WHERE id = ?", kProjectColumns)));
  st.Bind(1, id);
  return One<Project>(st, ReadProject);
}

Result<std::optional<Project>> Session::ProjectByName(int64_t account_id, const std::string& name) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format(
                                   "SELECT {} FROM projects WHERE account_id = ? AND name_key = ?", kProjectColumns)));
  // Must use the same folding as CreateProject, which fills name_key; otherwise existing projects
  // would not be found.
  st.Bind(1, account_id).Bind(2, ToLower(name));
  return One<Project>(st, ReadProject);
}

// A name the account already uses, compared through name_key, fails on the UNIQUE constraint.
// Callers that want a clearer answer ask ProjectByName first, in the same session.
Result<Project> Session::CreateProject(int64_t account_id, const std::string& name, int64_t now_ns) {
  Project p{NewId(), account_id, name, now_ns, ProjectState::kActive};
  // The state column is left to its default of 0, while the returned Project says kActive, so
  // kActive must keep the value 0 for the two to agree.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO projects(id, account_id, name, name_key, created_ns, "
                                            "updated_ns) VALUES(?, ?, ?, ?, ?, ?)"));
  st.Bind(1, p.id).Bind(2, account_id).Bind(3, name).Bind(4, ToLower(name)).Bind(5, now_ns).Bind(6, now_ns);
  VQ_TRY(st.Run());
  return p;
}

Result<std::vector<Project>> Session::ListProjects(int64_t account_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format(
                                   "SELECT {} FROM projects WHERE account_id = ? ORDER BY name_key", kProjectColumns)));
  st.Bind(1, account_id);
  return All<Project>(st, ReadProject);
}

// The foreign keys cascade to the project's files, versions, shares, lock and uploads. SQLite does
// this only because Db::Open turns foreign_keys on.
Error Session::DeleteProject(const std::string& id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM projects WHERE id = ?"));
  st.Bind(1, id);
  return st.Run();
}

Error Session::TouchProject(const std::string& id, int64_t now_ns) {
  // The time always moves forward, even when the clock stands still or runs back: with 1000
  // stored, a now_ns of 900 gives 1001, and one of 5000 gives 5000.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE projects SET updated_ns = max(?, updated_ns + 1) WHERE id = ?"));
  st.Bind(1, now_ns).Bind(2, id);
  return st.Run();
}

Error Session::SetProjectState(const std::string& id, ProjectState state) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE projects SET state = ? WHERE id = ?"));
  // The enum's number is what the database keeps, so existing enumerators must not be renumbered.
  st.Bind(1, static_cast<int64_t>(state)).Bind(2, id);
  return st.Run();
}

Result<int64_t> Session::CountActiveProjects(int64_t account_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT count(*) FROM projects WHERE account_id = ? AND state = ?"));
  st.Bind(1, account_id).Bind(2, static_cast<int64_t>(ProjectState::kActive));
  VQ_ASSIGN_OR_RETURN(bool row, st.Step());
  return row ? st.Int(0) : 0;
}

// Sharing a folder again, compared by folder_key, changes nothing and keeps the spelling stored
// first. DO NOTHING covers only uniqueness conflicts; an unknown project or grantee still fails on
// its foreign key.
Error Session::AddShare(const std::string& project_id, int64_t grantee_id, const std::string& folder) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO shares(project_id, grantee_id, folder, folder_key) "
                                            "VALUES(?, ?, ?, ?) ON CONFLICT DO NOTHING"));
  st.Bind(1, project_id).Bind(2, grantee_id).Bind(3, folder).Bind(4, PathKey(folder));
  return st.Run();
}

Result<int64_t> Session::RemoveShares(const std::string& project_id, int64_t grantee_id,
                                      const std::vector<std::string>& folders) {
  // An empty list means every folder shared with this grantee, not none, so a caller whose own
  // filtering leaves nothing must not pass the result on.
  if (folders.empty()) {
    VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM shares WHERE project_id = ? AND grantee_id = ?"));
    st.Bind(1, project_id).Bind(2, grantee_id);
    VQ_TRY(st.Run());
    return db_->Changes();
  }
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM shares WHERE project_id = ? AND grantee_id = ? "
                                            "AND folder_key = ?"));
  int64_t removed = 0;
  for (const std::string& folder : folders) {
    st.Reset();
    st.Bind(1, project_id).Bind(2, grantee_id).Bind(3, PathKey(folder));
    VQ_TRY(st.Run());
    // Read right after each Run, because Changes reports only the latest write. A folder that is
    // not shared, or is listed twice, adds 0 the second time.
    removed += db_->Changes();
  }
  return removed;
}

// Gives the folders as they were first spelled, ordered by key. No shares gives an empty vector.
Result<std::vector<std::string>> Session::SharedFolders(const std::string& project_id, int64_t grantee_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT folder FROM shares WHERE project_id = ? AND grantee_id = ? "
                                            "ORDER BY folder_key"));
  st.Bind(1, project_id).Bind(2, grantee_id);
  return All<std::string>(st, [](const Statement& s) { return s.Text(0); });
}

// Gives one entry per project with its folders gathered in it, ordered by the owner's slug and
// then by project name. The join to accounts serves that order alone.
Result<std::vector<SharedWith>> Session::SharedWithAccount(int64_t grantee_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT p.id, p.account_id, p.name, p.updated_ns, p.state, s.folder "
                                            "FROM shares s JOIN projects p ON p.id = s.project_id "
                                            "JOIN accounts a ON a.id = p.account_id WHERE s.grantee_id = ? "
                                            "ORDER BY a.slug, p.name_key, p.id, s.folder_key"));
  st.Bind(1, grantee_id);
  std::vector<SharedWith> out;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return out;
    Project p = ReadProject(st);
    // Comparing with the last entry is enough, since the ORDER BY puts a project's rows next to
    // each other. Rows (P, a/), (P, b/), (Q, c/) give two entries, the first with two folders.
    if (out.empty() || out.back().project.id != p.id) out.push_back(SharedWith{std::move(p), {}});
    // Column 5 is the folder, right after the five that ReadProject takes.
    out.back().folders.push_back(st.Text(5));
  }
}

Result<std::vector<FileRow>> Session::ListFiles(const std::string& project_id) {
  // In the order of the (project_id, path_key) index, so no sort is needed.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format(
                                   "SELECT {} FROM files WHERE project_id = ? ORDER BY path_key", kFileColumns)));
  st.Bind(1, project_id);
  return All<FileRow>(st, ReadFile);
}

// Goes through a project's entries in path_key order without copying their text, unlike ListFiles,
// which builds the full list. An error from visit ends the walk and is returned as it is.
Error Session::VisitEntries(const std::string& project_id, const std::function<Error(const EntryView&)>& visit) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT id, path, path_key, kind, content_hash, size, rejection_reason "
                                            "FROM files WHERE project_id = ? ORDER BY path_key"));
  st.Bind(1, project_id);
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return Error();
    EntryView e;
    // These views point into SQLite's row and die at the next Step, so visit must copy whatever it
    // wants to keep.
    e.id = st.TextView(0);
    e.path = st.TextView(1);
    e.path_key = st.TextView(2);
    e.kind = static_cast<EntryKind>(st.Int(3));
    e.hash = st.TextView(4);
    e.size = st.Int(5);
    e.rejection_reason = st.TextView(6);
    VQ_TRY(visit(e));
  }
}

// UNIQUE(project_id, path_key) allows at most one match.
Result<std::optional<FileRow>> Session::FileByPath(const std::string& project_id, const std::string& path) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format(
                                   "SELECT {} FROM files WHERE project_id = ? AND path_key = ?", kFileColumns)));
  st.Bind(1, project_id).Bind(2, PathKey(path));
  return One<FileRow>(st, ReadFile);
}

Result<std::vector<FileRow>> Session::FilesUnder(const std::string& project_id, const std::string& folder_path) {
  // A range of the (project_id, path_key) index: keys compare as bytes, and every key under
  // "a/" lies in ["a/", "a0"), since '0' follows '/'.
  std::string low = PathKey(folder_path);
  // Must come before high is made: the code below overwrites the last character and relies on its
  // being the '/'.
  if (!IsFolderPath(low)) return Errorf("not a folder path: {}", Quote(folder_path));
  std::string high = low;
  // For "docs/" the bound becomes "docs0". That takes in "docs/" itself and "docs/a.txt", and
  // leaves out "docs-old/x", since '-' sorts before '/'.
  high.back() = '/' + 1;
  // The rows are sorted by path as spelled, not by path_key, so the order can differ from that of
  // ListFiles.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format("SELECT {} FROM files WHERE project_id = ? AND "
                                                        "path_key >= ? AND path_key < ? ORDER BY path",
                                                        kFileColumns)));
  st.Bind(1, project_id).Bind(2, low).Bind(3, high);
  return All<FileRow>(st, ReadFile);
}

// The caller supplies the id; path_key is derived here so that it cannot drift from path. A second
// file at the same key in the project fails on the UNIQUE constraint. No version is recorded; that
// takes a call to AddVersion.
Error Session::InsertFile(const FileRow& r, int64_t now_ns) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO files(id, project_id, path, path_key, kind, content_hash, "
                                            "size, rejection_reason, width, height, updated_ns) "
                                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  st.Bind(1, r.id).Bind(2, r.project_id).Bind(3, r.path).Bind(4, PathKey(r.path));
  st.Bind(5, static_cast<int64_t>(r.kind)).Bind(6, r.hash).Bind(7, r.size).Bind(8, r.rejection_reason);
  st.Bind(9, r.width).Bind(10, r.height).Bind(11, now_ns);
  return st.Run();
}

// Rewrites the row found by r.id, which is also how a file is moved. project_id is not written, so
// a file stays in its project, and a move onto a key held by another file fails. Versions already
// recorded keep their old path.
Error Session::UpdateFile(const FileRow& r, int64_t now_ns) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE files SET path = ?, path_key = ?, kind = ?, content_hash = ?, "
                                            "size = ?, rejection_reason = ?, width = ?, height = ?, "
                                            "updated_ns = ? WHERE id = ?"));
  st.Bind(1, r.path).Bind(2, PathKey(r.path)).Bind(3, static_cast<int64_t>(r.kind)).Bind(4, r.hash);
  st.Bind(5, r.size).Bind(6, r.rejection_reason).Bind(7, r.width).Bind(8, r.height).Bind(9, now_ns).Bind(10, r.id);
  return st.Run();
}

// Leaves the file's versions in place. DeletedPathKeys, VersionSummaries and VersionsAtPath rely
// on that to show what was deleted.
Error Session::DeleteFile(const std::string& id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM files WHERE id = ?"));
  st.Bind(1, id);
  return st.Run();
}

// Gives the keys at which some version was recorded but no file stands now. That includes a path a
// file was moved away from: with a version at "a" and the file now at "b", "a" is in the set
// although the file still exists.
Result<std::unordered_set<std::string>> Session::DeletedPathKeys(const std::string& project_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT DISTINCT v.path_key FROM versions v WHERE v.project_id = ? "
                                            "AND NOT EXISTS (SELECT 1 FROM files f WHERE f.project_id = "
                                            "v.project_id AND f.path_key = v.path_key)"));
  st.Bind(1, project_id);
  std::unordered_set<std::string> out;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return out;
    out.insert(st.Text(0));
  }
}

// Records the file as it is in f, including the path it has at this moment. SQLite gives the row
// an id above those in the table, which is why other queries take the highest id of a file as its
// newest version.
Error Session::AddVersion(const FileRow& f, const std::string& device_id, int64_t now_ns) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO versions(file_id, project_id, path, path_key, content_hash, "
                                            "size, device_id, created_ns) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));
  st.Bind(1, f.id).Bind(2, f.project_id).Bind(3, f.path).Bind(4, PathKey(f.path)).Bind(5, f.hash);
  st.Bind(6, f.size).Bind(7, device_id).Bind(8, now_ns);
  return st.Run();
}

Error Session::MarkLatestForReview(const std::string& file_id) {
  // For a file without versions max(id) is NULL, which equals no id, so nothing is changed and no
  // error is given.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE versions SET needs_review = 1 WHERE id = "
                                            "(SELECT max(id) FROM versions WHERE file_id = ?)"));
  st.Bind(1, file_id);
  return st.Run();
}

// Oldest first. It works for a deleted file too, since only the versions table is read.
Result<std::vector<VersionRow>> Session::Versions(const std::string& file_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format("SELECT {} FROM versions WHERE file_id = ? ORDER BY id",
                                                        kVersionColumns)));
  st.Bind(1, file_id);
  return All<VersionRow>(st, ReadVersion);
}

Result<std::optional<FileRow>> Session::FileById(const std::string& id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format("SELECT {} FROM files WHERE id = ?", kFileColumns)));
  st.Bind(1, id);
  return One<FileRow>(st, ReadFile);
}

// Gives one row for each file that has versions in the project, deleted ones included, with the
// count and the newest version's id, time and path. The order is not specified.
Result<std::vector<FileVersionSummary>> Session::VersionSummaries(const std::string& project_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT g.file_id, g.n, g.last_id, w.created_ns, w.path, f.path "
                                            "FROM (SELECT file_id, count(*) AS n, max(id) AS last_id FROM "
                                            "versions WHERE project_id = ? GROUP BY file_id) g "
                                            "JOIN versions w ON w.id = g.last_id "
                                            "LEFT JOIN files f ON f.id = g.file_id"));
  st.Bind(1, project_id);
  return All<FileVersionSummary>(st, [](const Statement& s) {
    FileVersionSummary f{s.Text(0), s.Int(1), s.Int(2), s.Int(3), s.Text(4), std::nullopt};
    // The LEFT JOIN yields NULL when the file is gone, and live_path then stays empty. It can
    // differ from the version's own path when the file has been moved since.
    if (!s.IsNull(5)) f.live_path = s.Text(5);
    return f;
  });
}

Result<PathVersions> Session::VersionsAtPath(const std::string& project_id, const std::string& path,
                                             int64_t limit) {
  // Lookups by (project_id, path_key) on both tables, then by file_id on versions: all indexed.
  // The live entry's versions come first whatever their age, since a file moved here keeps the
  // times of versions it got elsewhere; its newest version is what the path holds now.
  VQ_ASSIGN_OR_RETURN(
      auto st,
      db_->Prepare(fmt::format("WITH live AS (SELECT id FROM files WHERE project_id = ?1 AND path_key = ?2), "
                               "held AS (SELECT id FROM live UNION SELECT v.file_id FROM versions v "
                               "WHERE v.project_id = ?1 AND v.path_key = ?2 AND v.id = (SELECT max(w.id) "
                               "FROM versions w WHERE w.file_id = v.file_id) AND NOT EXISTS (SELECT 1 "
                               "FROM files f WHERE f.id = v.file_id)) "
                               "SELECT {}, count(*) OVER (), EXISTS (SELECT 1 FROM live) FROM versions "
                               "WHERE file_id IN held ORDER BY file_id IN live DESC, id DESC LIMIT ?3",
                               kVersionColumns)));
  // The numbered parameters appear several times in the query but are bound once each. SQLite
  // takes a negative limit as no limit.
  st.Bind(1, project_id).Bind(2, PathKey(path)).Bind(3, limit);
  PathVersions out;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return out;
    out.versions.push_back(ReadVersion(st));
    // The window count is made before LIMIT cuts the rows: with 12 versions and a limit of 5, five
    // rows come back and each says 12. Both extra columns repeat on every row; when there are no
    // rows, total and held keep their initial values.
    out.total = st.Int(8);
    out.held = st.Int(9) != 0;
  }
}

// Version ids are numbered across all projects, so the project is part of the condition: an id
// from another project gives an empty result, the same as an unknown one.
Result<std::optional<VersionRow>> Session::VersionInProject(const std::string& project_id, int64_t version_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare(fmt::format(
                                   "SELECT {} FROM versions WHERE project_id = ? AND id = ?", kVersionColumns)));
  st.Bind(1, project_id).Bind(2, version_id);
  return One<VersionRow>(st, ReadVersion);
}

// Returns the lock even after it has expired; the caller must compare expires_ms with the current
// time.
Result<std::optional<LockRow>> Session::GetLock(const std::string& project_id) {
  VQ_ASSIGN_OR_RETURN(auto st,
                      db_->Prepare("SELECT holder, expires_ms, token_hash FROM locks WHERE project_id = ?"));
  st.Bind(1, project_id);
  return One<LockRow>(st, [](const Statement& s) { return LockRow{s.Text(0), s.Int(1), s.Text(2)}; });
}

// Takes the lock over whoever holds it, since project_id is the primary key and a conflict
// overwrites the row. The caller must check GetLock first, in the same session, so that no one
// gets in between.
Error Session::PutLock(const std::string& project_id, const LockRow& lock) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO locks(project_id, holder, expires_ms, token_hash) "
                                            "VALUES(?, ?, ?, ?) ON CONFLICT(project_id) DO UPDATE SET "
                                            "holder = excluded.holder, expires_ms = excluded.expires_ms, "
                                            "token_hash = excluded.token_hash"));
  st.Bind(1, project_id).Bind(2, lock.holder).Bind(3, lock.expires_ms).Bind(4, lock.token_hash);
  return st.Run();
}

// Does not check the holder either; deleting a lock that is not there succeeds.
Error Session::DeleteLock(const std::string& project_id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM locks WHERE project_id = ?"));
  st.Bind(1, project_id);
  return st.Run();
}

Error Session::InsertUpload(const UploadRow& r) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT INTO uploads(id, project_id, path, hash, size, token_hash, "
                                            "expires_ms, state, stored_hash, stored_size) "
                                            "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  st.Bind(1, r.id).Bind(2, r.project_id).Bind(3, r.path).Bind(4, r.hash).Bind(5, r.size).Bind(6, r.token_hash);
  st.Bind(7, r.expires_ms).Bind(8, static_cast<int64_t>(r.state)).Bind(9, r.stored_hash).Bind(10, r.stored_size);
  return st.Run();
}

// Expired uploads are returned until they are deleted, so the caller has to look at expires_ms
// itself.
Result<std::optional<UploadRow>> Session::GetUpload(const std::string& id) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT id, project_id, path, hash, size, token_hash, expires_ms, state, "
                                            "stored_hash, stored_size FROM uploads WHERE id = ?"));
  st.Bind(1, id);
  return One<UploadRow>(st, [](const Statement& s) {
    return UploadRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3),
                     s.Int(4),  s.Text(5), s.Int(6),  static_cast<UploadState>(s.Int(7)),
                     s.Text(8), s.Int(9)};
  });
}

// Writes back only the state and what was stored; changes to other fields of r, such as the expiry
// or the path, are ignored.
Error Session::UpdateUpload(const UploadRow& r) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("UPDATE uploads SET state = ?, stored_hash = ?, stored_size = ? "
                                            "WHERE id = ?"));
  st.Bind(1, static_cast<int64_t>(r.state)).Bind(2, r.stored_hash).Bind(3, r.stored_size).Bind(4, r.id);
  return st.Run();
}

// Strictly before: an upload whose expires_ms equals the argument stays. Returns how many were
// deleted.
Result<int64_t> Session::DeleteUploadsExpiredBefore(int64_t expires_ms) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("DELETE FROM uploads WHERE expires_ms < ?"));
  st.Bind(1, expires_ms);
  VQ_TRY(st.Run());
  return db_->Changes();
}

// Gathers the hashes in use across all projects: those of versions, including versions of deleted
// files, those of current files, and those of uploads in the kReceived state. UNION drops
// duplicates. An upload in another state does not keep its stored_hash in the set.
Result<std::unordered_set<std::string>> Session::ReferencedBlobs() {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT content_hash FROM versions UNION SELECT content_hash FROM files "
                                            "UNION SELECT stored_hash FROM uploads WHERE state = ?"));
  st.Bind(1, static_cast<int64_t>(UploadState::kReceived));
  std::unordered_set<std::string> hashes;
  for (;;) {
    VQ_ASSIGN_OR_RETURN(bool row, st.Step());
    if (!row) return hashes;
    hashes.insert(st.Text(0));
  }
}

// A key that was never set gives an empty optional, which differs from a setting stored as an
// empty string.
Result<std::optional<std::string>> Session::GetSetting(const std::string& key) {
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("SELECT value FROM settings WHERE key = ?"));
  st.Bind(1, key);
  return One<std::string>(st, [](const Statement& s) { return s.Text(0); });
}

Error Session::PutSetting(const std::string& key, const std::string& value) {
  // key is the primary key, so REPLACE swaps out the old row and one value per key remains.
  VQ_ASSIGN_OR_RETURN(auto st, db_->Prepare("INSERT OR REPLACE INTO settings(key, value) VALUES(?, ?)"));
  st.Bind(1, key).Bind(2, value);
  return st.Run();
}

}  // namespace vq::server
