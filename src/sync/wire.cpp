/*
 * Turns the records of the sync protocol into JSON and back, one to_json and from_json pair per
 * record, and builds the text fields of a form upload. A reader starts with BeginRecord, which
 * resets the record, then calls Field per key; Field picks a Read overload by the member's type,
 * which may lead into another record's from_json. Errors travel back out the same way, each level
 * adding its key or index. Writers choose per key how an empty value looks: as it is, null, [] or
 * left out; readers take a missing key, null and [] alike for an empty list.
 */
#include "sync/wire.h"

#include <charconv>
#include <limits>

#include "base/text.h"

namespace vq::sync {

namespace {

// ---- Reading: missing and null give zero values, a wrong type throws naming the field ----

constexpr int kTypeErrorId = 302;  // nlohmann's id for "type must be ..."

// nlohmann puts "[json.exception.type_error.302] " in front of its messages; this cuts it, and
// returns other text unchanged. The result points into `what`, so it must not outlive that text.
std::string_view WithoutTag(std::string_view what) {
  if (auto end = what.find("] "); what.starts_with("[json.exception") && end != what.npos) {
    what.remove_prefix(end + 2);
  }
  return what;
}

// Relocate tells a bare mismatch from one that already has a path by the leading "expected ", so
// the two must change together.
[[noreturn]] void Mismatch(std::string_view want, const Json& got) {
  throw Json::type_error::create(kTypeErrorId, fmt::format("expected {}, got {}", want, got.type_name()),
                                 nullptr);
}

// Rethrows a decoding error from inside `where` (a key or "[i]") with `where` in front of its path.
[[noreturn]] void Relocate(std::string_view where, const Json::exception& e) {
  // The tag goes first: it starts with "[", so left in place it would pass for an index below, and
  // each rethrow would add another.
  std::string_view inner = WithoutTag(e.what());
  std::string message;
  // A number as the path of the third file is reported from the inside out: "expected string, got
  // number", then "path: expected string, got number", then "[2].path: ..." and "files[2].path:
  // ...". An index joins without a dot, a key with one, and the bare mismatch with a colon.
  if (inner.starts_with("[")) {
    message = fmt::format("{}{}", where, inner);
  } else if (inner.starts_with("expected ")) {
    message = fmt::format("{}: {}", where, inner);
  } else {
    message = fmt::format("{}.{}", where, inner);
  }
  throw Json::type_error::create(kTypeErrorId, message, nullptr);
}

// Every overload is declared before the templates that call it: ADL would not find them here.
void Read(const Json& j, std::string& out);
void Read(const Json& j, int64_t& out);
void Read(const Json& j, bool& out);
void Read(const Json& j, std::map<std::string, std::string>& out);
template <class T>
void Read(const Json& j, std::optional<T>& out);
template <class T>
void Read(const Json& j, std::vector<T>& out);
template <class T>
void Read(const Json& j, T& out);

void Read(const Json& j, std::string& out) {
  if (!j.is_string()) Mismatch("string", j);
  out = j.get_ref<const std::string&>();
}

void Read(const Json& j, int64_t& out) {
  // Tested first, as is_number_integer also holds for unsigned values. 9223372036854775808, one
  // above the int64_t maximum, is refused here, where the cast would have made it negative.
  if (j.is_number_unsigned()) {
    if (j.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      Mismatch("64-bit integer", j);
    }
    out = static_cast<int64_t>(j.get<uint64_t>());
    return;
  }
  // A number stored as floating point fails here, even 1.0; nothing is rounded.
  if (!j.is_number_integer()) Mismatch("integer", j);
  out = j.get<int64_t>();
}

void Read(const Json& j, bool& out) {
  if (!j.is_boolean()) Mismatch("boolean", j);
  out = j.get<bool>();
}

// Records end up here, having no Read overload of their own. Their from_json is found by
// argument-dependent lookup when the template is instantiated, so the pairs further down need no
// declaration up here.
template <class T>
void Read(const Json& j, T& out) {
  from_json(j, out);
}

template <class T>
void ReadValue(const Json& j, T& out) {
  // Used for list and map elements, where null must still give an entry: [null, "a"] reads as two
  // strings, the first empty.
  out = T{};
  if (!j.is_null()) Read(j, out);
}

template <class T>
void Read(const Json& j, std::optional<T>& out) {
  // Field returns before this on null, so a key that is present gives a set optional, even for ""
  // or 0, and a missing or null one leaves it empty. The value is assigned only after a read that
  // did not throw.
  T value{};
  Read(j, value);
  out = std::move(value);
}

template <class T>
void Read(const Json& j, std::vector<T>& out) {
  if (!j.is_array()) Mismatch("array", j);
  out.clear();
  out.reserve(j.size());
  for (std::size_t i = 0; i < j.size(); ++i) {
    // A fresh element each round, moved in only after it was read, so a failing one never joins
    // the list.
    T value{};
    try {
      ReadValue(j[i], value);
    } catch (const Json::exception& e) {
      Relocate(fmt::format("[{}]", i), e);
    }
    out.push_back(std::move(value));
  }
}

void Read(const Json& j, std::map<std::string, std::string>& out) {
  if (!j.is_object()) Mismatch("object", j);
  out.clear();
  for (const auto& [key, value] : j.items()) {
    std::string text;
    try {
      // A null value gives the key an empty string instead of dropping it. On a wrong type the key
      // names the spot, as in "expectedHashes.notes/a.md: expected string, got number".
      ReadValue(value, text);
    } catch (const Json::exception& e) {
      Relocate(key, e);
    }
    out.emplace(key, std::move(text));
  }
}

// Reads j[key] into out, which the caller has reset to its zero value.
template <class T>
void Field(const Json& j, const char* key, T& out) {
  auto it = j.find(key);
  // Leaves `out` untouched, so the reset in BeginRecord is what makes a missing key zero. Keys
  // that no Field call asks for are passed over without an error.
  if (it == j.end() || it->is_null()) return;
  try {
    Read(*it, out);
  } catch (const Json::exception& e) {
    Relocate(key, e);
  }
}

// Starts decoding a record: resets it and says whether there is anything to read.
template <class T>
bool BeginRecord(const Json& j, T& out) {
  // The reset comes before the tests, so even null yields a zero record and no value from an
  // earlier decode survives. Because null counts as an empty record, a JSON body of null decodes
  // without an error.
  out = T{};
  if (j.is_null()) return false;
  if (!j.is_object()) Mismatch("object", j);
  return true;
}

// ---- Writing ----

template <class T>
void Put(Json& j, const char* key, const T& value) {
  // Writes zero values too, so the key is there for "", 0 and false. For a record or a list of
  // records, the assignment calls the to_json of its type.
  j[key] = value;
}

void PutUnlessEmpty(Json& j, const char* key, const std::string& value) {
  if (!value.empty()) j[key] = value;
}
// Zero is left out, which loses nothing, as Field leaves 0 for a missing key. The argument must be
// an int64_t: a plain int would be ambiguous between this overload and the bool one.
void PutUnlessEmpty(Json& j, const char* key, int64_t value) {
  if (value != 0) j[key] = value;
}
// A string literal would land here rather than in the std::string overload, since a pointer
// converts to bool by a built-in conversion.
void PutUnlessEmpty(Json& j, const char* key, bool value) {
  if (value) j[key] = true;
}
template <class T>
void PutUnlessEmpty(Json& j, const char* key, const std::vector<T>& value) {
  // Leaving the key out is one of three forms for an empty list; PutList writes null and PutArray
  // [].
  if (!value.empty()) j[key] = value;
}
void PutUnlessEmpty(Json& j, const char* key, const std::map<std::string, std::string>& value) {
  if (!value.empty()) j[key] = value;
}

// A list with no elements as null.
template <class T>
void PutList(Json& j, const char* key, const std::vector<T>& value) {
  if (value.empty()) {
    j[key] = nullptr;
  } else {
    j[key] = value;
  }
}

// A list with no elements as [].
template <class T>
void PutArray(Json& j, const char* key, const std::vector<T>& value) {
  if (value.empty()) {
    j[key] = Json::array();
  } else {
    j[key] = value;
  }
}

}  // namespace

// The path built by Relocate becomes the whole message, without nlohmann's tag.
Error WireDecodeError(const Json::exception& e) { return Error::New(std::string(WithoutTag(e.what()))); }

// ---- Shared records ----

void to_json(Json& j, const FileEntry& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "size", v.Size);
  PutUnlessEmpty(j, "mtime", v.Mtime);
}
void from_json(const Json& j, FileEntry& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "hash", v.Hash);
  Field(j, "size", v.Size);
  Field(j, "mtime", v.Mtime);
}

void to_json(Json& j, const DeclaredBase& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "contentHash", v.ContentHash);
}
void from_json(const Json& j, DeclaredBase& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "contentHash", v.ContentHash);
}

void to_json(Json& j, const ServerEntry& v) {
  j = Json::object();
  PutUnlessEmpty(j, "id", v.ID);
  Put(j, "path", v.Path);
  // The key is contentHash, where FileEntry uses hash, and likewise sizeBytes for size. One record
  // read as the other would not fail: the unknown keys are passed over and the hash stays empty.
  Put(j, "contentHash", v.Hash);
  PutUnlessEmpty(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "rejectionReason", v.RejectionReason);
}
void from_json(const Json& j, ServerEntry& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "id", v.ID);
  Field(j, "path", v.Path);
  Field(j, "contentHash", v.Hash);
  Field(j, "sizeBytes", v.Size);
  Field(j, "rejectionReason", v.RejectionReason);
}

void to_json(Json& j, const MoveItem& v) {
  j = Json::object();
  Put(j, "from", v.From);
  Put(j, "to", v.To);
}
void from_json(const Json& j, MoveItem& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "from", v.From);
  Field(j, "to", v.To);
}

void to_json(Json& j, const RewrittenFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "content", v.Content);
  Put(j, "contentHash", v.ContentHash);
}
void from_json(const Json& j, RewrittenFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "content", v.Content);
  Field(j, "contentHash", v.ContentHash);
}

void to_json(Json& j, const ReconciledFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "resolution", v.Resolution);
  Put(j, "contentHash", v.ContentHash);
  // No content leaves the key out, while empty content is written as "", and the reader keeps the
  // two apart.
  if (v.Content) Put(j, "content", *v.Content);
}
void from_json(const Json& j, ReconciledFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "resolution", v.Resolution);
  Field(j, "contentHash", v.ContentHash);
  Field(j, "content", v.Content);
}

void to_json(Json& j, const ProjectOwner& v) {
  j = Json::object();
  Put(j, "slug", v.Slug);
  Put(j, "name", v.Name);
}
void from_json(const Json& j, ProjectOwner& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "slug", v.Slug);
  Field(j, "name", v.Name);
}

// ---- Diff ----

void to_json(Json& j, const DiffRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
  PutUnlessEmpty(j, "projectId", v.ProjectID);
  // No files is sent as [], while no bases drops the key.
  PutArray(j, "files", v.Files);
  PutUnlessEmpty(j, "bases", v.Bases);
  PutUnlessEmpty(j, "holder", v.Holder);
}
void from_json(const Json& j, DiffRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectName", v.ProjectName);
  Field(j, "projectId", v.ProjectID);
  Field(j, "files", v.Files);
  Field(j, "bases", v.Bases);
  Field(j, "holder", v.Holder);
}

void to_json(Json& j, const NeededFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
}
void from_json(const Json& j, NeededFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
}

void to_json(Json& j, const DiffResponse& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "serverFiles", v.ServerFiles);
  PutList(j, "needed", v.Needed);
  PutList(j, "deleted", v.Deleted);
  Put(j, "unchanged", v.Unchanged);
  Put(j, "locked", v.Locked);
  Put(j, "expiresAt", v.ExpiresAt);
  PutList(j, "regions", v.Regions);
  PutList(j, "outOfRegion", v.OutOfRegion);
  if (v.Owner) {
    Put(j, "owner", *v.Owner);
  } else {
    // An absent owner is null here, not left out; either way the reader leaves the optional empty.
    j["owner"] = nullptr;
  }
  Put(j, "projectName", v.ProjectName);
}
void from_json(const Json& j, DiffResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "serverFiles", v.ServerFiles);
  Field(j, "needed", v.Needed);
  Field(j, "deleted", v.Deleted);
  Field(j, "unchanged", v.Unchanged);
  Field(j, "locked", v.Locked);
  Field(j, "expiresAt", v.ExpiresAt);
  Field(j, "regions", v.Regions);
  Field(j, "outOfRegion", v.OutOfRegion);
  Field(j, "owner", v.Owner);
  Field(j, "projectName", v.ProjectName);
}

// ---- Acquire ----

void to_json(Json& j, const AcquireRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
  PutUnlessEmpty(j, "projectId", v.ProjectID);
  PutUnlessEmpty(j, "holder", v.Holder);
  // renewOnly travels only as true; a missing key reads as false.
  PutUnlessEmpty(j, "renewOnly", v.RenewOnly);
}
void from_json(const Json& j, AcquireRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectName", v.ProjectName);
  Field(j, "projectId", v.ProjectID);
  Field(j, "holder", v.Holder);
  Field(j, "renewOnly", v.RenewOnly);
}

void to_json(Json& j, const AcquireResponse& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "expiresAt", v.ExpiresAt);
}
void from_json(const Json& j, AcquireResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "expiresAt", v.ExpiresAt);
}

// ---- Upload batch ----

void to_json(Json& j, const BatchFileItem& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "content", v.Content);
  PutUnlessEmpty(j, "baseHash", v.BaseHash);
  PutUnlessEmpty(j, "knownConflict", v.KnownConflict);
}
void from_json(const Json& j, BatchFileItem& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "hash", v.Hash);
  Field(j, "content", v.Content);
  Field(j, "baseHash", v.BaseHash);
  Field(j, "knownConflict", v.KnownConflict);
}

void to_json(Json& j, const TombstoneItem& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "size", v.Size);
  Put(j, "reason", v.Reason);
}
void from_json(const Json& j, TombstoneItem& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "hash", v.Hash);
  Field(j, "size", v.Size);
  Field(j, "reason", v.Reason);
}

void to_json(Json& j, const BatchUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  // Stays [] when the batch carries only tombstones or folders, whose own keys appear only when
  // they have elements.
  PutArray(j, "files", v.Files);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
  PutUnlessEmpty(j, "tombstones", v.Tombstones);
  PutUnlessEmpty(j, "folders", v.Folders);
  PutUnlessEmpty(j, "release", v.Release);
}
void from_json(const Json& j, BatchUploadRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "files", v.Files);
  Field(j, "deviceId", v.DeviceID);
  Field(j, "tombstones", v.Tombstones);
  Field(j, "folders", v.Folders);
  Field(j, "release", v.Release);
}

void to_json(Json& j, const UnsupportedFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "reason", v.Reason);
}
void from_json(const Json& j, UnsupportedFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "reason", v.Reason);
}

void to_json(Json& j, const StoredFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "id", v.ID);
}
void from_json(const Json& j, StoredFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "id", v.ID);
}

void to_json(Json& j, const BatchUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "uploaded", v.Uploaded);
  // These three lists become null when empty, but renamed and rewritten below are left out; the
  // reader gets empty values from both forms.
  PutList(j, "unsupported", v.Unsupported);
  PutList(j, "stored", v.Stored);
  PutList(j, "reconciled", v.Reconciled);
  PutUnlessEmpty(j, "renamed", v.Renamed);
  PutUnlessEmpty(j, "rewritten", v.Rewritten);
}
void from_json(const Json& j, BatchUploadResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
  Field(j, "uploaded", v.Uploaded);
  Field(j, "unsupported", v.Unsupported);
  Field(j, "stored", v.Stored);
  Field(j, "reconciled", v.Reconciled);
  Field(j, "renamed", v.Renamed);
  Field(j, "rewritten", v.Rewritten);
}

// ---- Binary upload ----

std::vector<std::pair<std::string, std::string>> UploadFormFields(const UploadForm& form) {
  // Form values are text, so numbers and flags are spelled out. The first three fields are present
  // even when empty; the rest only when they say something, and the pairs keep this order.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"projectId", form.ProjectID}, {"path", form.Path}, {"hash", form.Hash}};
  // The device id goes only with a base hash; a form with a device id alone sends neither field.
  // FinalizeUploadRequest writes the two independently.
  if (!form.BaseHash.empty()) {
    fields.emplace_back("baseHash", form.BaseHash);
    fields.emplace_back("deviceId", form.DeviceID);
  }
  if (form.KnownConflict) fields.emplace_back("knownConflict", "true");
  if (form.Release) fields.emplace_back("release", "true");
  // Both sizes or none: 800 by 0 sends neither.
  if (form.WidthPx > 0 && form.HeightPx > 0) {
    fields.emplace_back("widthPx", std::to_string(form.WidthPx));
    fields.emplace_back("heightPx", std::to_string(form.HeightPx));
  }
  return fields;
}

Result<int64_t> ParseFormInteger(std::string_view name, std::string_view value) {
  // An empty value counts as 0, like a key missing from JSON.
  if (value.empty()) return int64_t{0};
  int64_t n = 0;
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Two ways to fail: from_chars reports an error for no digits or a number beyond int64_t, and
  // `end` catches leftovers, as in "12px", where it stops at the p. A leading space or "+" is
  // refused too; "-5" passes.
  if (ec != std::errc() || end != value.data() + value.size()) {
    return Errorf("invalid {} {}", name, Quote(value));
  }
  return n;
}

void to_json(Json& j, const BinaryUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "path", v.Path);
  // ok and path are always there; from here on an empty, zero or false value leaves its key out.
  PutUnlessEmpty(j, "id", v.ID);
  PutUnlessEmpty(j, "contentHash", v.ContentHash);
  PutUnlessEmpty(j, "status", v.Status);
  PutUnlessEmpty(j, "reason", v.Reason);
  PutUnlessEmpty(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "resolution", v.Resolution);
  PutUnlessEmpty(j, "renamed", v.Renamed);
  PutUnlessEmpty(j, "rewritten", v.Rewritten);
}
void from_json(const Json& j, BinaryUploadResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
  Field(j, "path", v.Path);
  Field(j, "id", v.ID);
  Field(j, "contentHash", v.ContentHash);
  Field(j, "status", v.Status);
  Field(j, "reason", v.Reason);
  Field(j, "sizeBytes", v.Size);
  Field(j, "resolution", v.Resolution);
  Field(j, "renamed", v.Renamed);
  Field(j, "rewritten", v.Rewritten);
}

// ---- Presigned upload ----

void to_json(Json& j, const PresignUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "path", v.Path);
  Put(j, "hash", v.Hash);
  Put(j, "sizeBytes", v.Size);
  PutUnlessEmpty(j, "release", v.Release);
}
void from_json(const Json& j, PresignUploadRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "path", v.Path);
  Field(j, "hash", v.Hash);
  Field(j, "sizeBytes", v.Size);
  Field(j, "release", v.Release);
}

void to_json(Json& j, const PresignUploadResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  // The strings are written even when empty, so the same keys appear whatever the outcome, apart
  // from limit.
  Put(j, "status", v.Status);
  Put(j, "reason", v.Reason);
  Put(j, "uploadUrl", v.UploadURL);
  Put(j, "uploadId", v.UploadID);
  Put(j, "sizeBytes", v.Size);
  // An optional keeps a limit of 0, which is written, apart from no limit value, which drops the
  // key.
  if (v.Limit) Put(j, "limit", *v.Limit);
}
void from_json(const Json& j, PresignUploadResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
  Field(j, "status", v.Status);
  Field(j, "reason", v.Reason);
  Field(j, "uploadUrl", v.UploadURL);
  Field(j, "uploadId", v.UploadID);
  Field(j, "sizeBytes", v.Size);
  Field(j, "limit", v.Limit);
}

void to_json(Json& j, const FinalizeUploadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "path", v.Path);
  Put(j, "uploadId", v.UploadID);
  // Each dimension is judged by itself here, unlike in UploadFormFields: a width with a zero
  // height still sends widthPx.
  PutUnlessEmpty(j, "widthPx", v.WidthPx);
  PutUnlessEmpty(j, "heightPx", v.HeightPx);
  PutUnlessEmpty(j, "release", v.Release);
  PutUnlessEmpty(j, "baseHash", v.BaseHash);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
  PutUnlessEmpty(j, "knownConflict", v.KnownConflict);
}
void from_json(const Json& j, FinalizeUploadRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "path", v.Path);
  Field(j, "uploadId", v.UploadID);
  Field(j, "widthPx", v.WidthPx);
  Field(j, "heightPx", v.HeightPx);
  Field(j, "release", v.Release);
  Field(j, "baseHash", v.BaseHash);
  Field(j, "deviceId", v.DeviceID);
  Field(j, "knownConflict", v.KnownConflict);
}

// ---- Download ----

void to_json(Json& j, const DownloadRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "paths", v.Paths);
  PutUnlessEmpty(j, "release", v.Release);
  PutUnlessEmpty(j, "deviceId", v.DeviceID);
}
void from_json(const Json& j, DownloadRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "paths", v.Paths);
  Field(j, "release", v.Release);
  Field(j, "deviceId", v.DeviceID);
}

void to_json(Json& j, const DownloadFile& v) {
  j = Json::object();
  Put(j, "path", v.Path);
  Put(j, "contentHash", v.ContentHash);
  Put(j, "contentType", v.ContentType);
  // An empty content is left out like an unset one, so after decoding the two cannot be told
  // apart; sizeBytes is written even at 0.
  PutUnlessEmpty(j, "content", v.Content);
  PutUnlessEmpty(j, "blobUrl", v.BlobURL);
  Put(j, "sizeBytes", v.Size);
}
void from_json(const Json& j, DownloadFile& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "path", v.Path);
  Field(j, "contentHash", v.ContentHash);
  Field(j, "contentType", v.ContentType);
  Field(j, "content", v.Content);
  Field(j, "blobUrl", v.BlobURL);
  Field(j, "sizeBytes", v.Size);
}

void to_json(Json& j, const DownloadResponse& v) {
  j = Json::object();
  PutList(j, "files", v.Files);
}
void from_json(const Json& j, DownloadResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "files", v.Files);
}

// ---- Delete ----

void to_json(Json& j, const DeleteRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "paths", v.Paths);
  // With no hashes the key is missing, while an empty paths list is written as null.
  PutUnlessEmpty(j, "expectedHashes", v.ExpectedHashes);
  PutUnlessEmpty(j, "release", v.Release);
}
void from_json(const Json& j, DeleteRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "paths", v.Paths);
  Field(j, "expectedHashes", v.ExpectedHashes);
  Field(j, "release", v.Release);
}

void to_json(Json& j, const DeleteResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
  Put(j, "deleted", v.Deleted);
  PutUnlessEmpty(j, "skipped", v.Skipped);
}
void from_json(const Json& j, DeleteResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
  Field(j, "deleted", v.Deleted);
  Field(j, "skipped", v.Skipped);
}

// ---- Move ----

void to_json(Json& j, const MoveRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  PutList(j, "moves", v.Moves);
  PutUnlessEmpty(j, "release", v.Release);
}
void from_json(const Json& j, MoveRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "moves", v.Moves);
  Field(j, "release", v.Release);
}

void to_json(Json& j, const MoveResponse& v) {
  j = Json::object();
  // Null when empty, where the upload responses leave the same key out; Field reads both as an
  // empty list.
  PutList(j, "rewritten", v.Rewritten);
}
void from_json(const Json& j, MoveResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "rewritten", v.Rewritten);
}

// ---- Release, check, delete project ----

void to_json(Json& j, const ReleaseRequest& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
}
void from_json(const Json& j, ReleaseRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
}

void to_json(Json& j, const ReleaseResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
}
void from_json(const Json& j, ReleaseResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
}

void to_json(Json& j, const CheckResponse& v) {
  j = Json::object();
  Put(j, "updatedAt", v.UpdatedAt);
}
void from_json(const Json& j, CheckResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const DeleteProjectRequest& v) {
  j = Json::object();
  Put(j, "projectName", v.ProjectName);
}
void from_json(const Json& j, DeleteProjectRequest& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectName", v.ProjectName);
}

void to_json(Json& j, const DeleteProjectResponse& v) {
  j = Json::object();
  Put(j, "ok", v.OK);
}
void from_json(const Json& j, DeleteProjectResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "ok", v.OK);
}

// ---- Projects ----

void to_json(Json& j, const RemoteProject& v) {
  j = Json::object();
  // The keys are id and name here, but projectId and projectName in SharedProject, so the two
  // lists of ListProjectsResponse cannot share a reader.
  Put(j, "id", v.ID);
  Put(j, "name", v.Name);
  Put(j, "updatedAt", v.UpdatedAt);
}
void from_json(const Json& j, RemoteProject& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "id", v.ID);
  Field(j, "name", v.Name);
  Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const SharedProject& v) {
  j = Json::object();
  Put(j, "projectId", v.ProjectID);
  Put(j, "projectName", v.ProjectName);
  Put(j, "ref", v.Ref);
  // Written in every case, with no null branch as DiffResponse has for its owner.
  Put(j, "owner", v.Owner);
  PutList(j, "regions", v.Regions);
  Put(j, "updatedAt", v.UpdatedAt);
}
void from_json(const Json& j, SharedProject& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projectId", v.ProjectID);
  Field(j, "projectName", v.ProjectName);
  Field(j, "ref", v.Ref);
  Field(j, "owner", v.Owner);
  Field(j, "regions", v.Regions);
  Field(j, "updatedAt", v.UpdatedAt);
}

void to_json(Json& j, const ListProjectsResponse& v) {
  j = Json::object();
  PutList(j, "projects", v.Projects);
  // Without shared projects the key is absent, whereas an empty project list is still written, as
  // null.
  PutUnlessEmpty(j, "shared", v.Shared);
}
void from_json(const Json& j, ListProjectsResponse& v) {
  if (!BeginRecord(j, v)) return;
  Field(j, "projects", v.Projects);
  Field(j, "shared", v.Shared);
}

}  // namespace vq::sync
