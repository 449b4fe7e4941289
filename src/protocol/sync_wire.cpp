/*
 * Defines how the sync API's records become JSON and come back, from one field list per record, so
 * that writer and reader agree on keys and order. The quoted names are the wire format and often
 * differ from the members: ServerEntry::Hash travels as "contentHash", Size as "sizeBytes".
 * Changing a quoted name therefore breaks peers that still use the old one, while renaming a
 * member does not. Beside the lists stand size estimates for the two diff bodies and the text
 * fields of the multipart upload, whose numbers are read back through ParseFormInteger by the
 * header's ParseUploadForm.
 */
#include "protocol/sync_wire.h"

#include <charconv>

#include "base/json_fields.h"
#include "base/text.h"

namespace vq::protocol {

// ---- Shared records ----

VQ_JSON_TEXT_FIELDS(FileEntry, Field("path", &FileEntry::Path), Field("hash", &FileEntry::Hash),
               Field("size", &FileEntry::Size), Field("mtime", &FileEntry::Mtime, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(DeclaredBase, Field("path", &DeclaredBase::Path),
               Field("contentHash", &DeclaredBase::ContentHash))

VQ_JSON_TEXT_FIELDS(ServerEntry, Field("id", &ServerEntry::ID, kOmitEmpty), Field("path", &ServerEntry::Path),
               Field("contentHash", &ServerEntry::Hash), Field("sizeBytes", &ServerEntry::Size, kOmitEmpty),
               Field("rejectionReason", &ServerEntry::RejectionReason, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(MoveItem, Field("from", &MoveItem::From), Field("to", &MoveItem::To))

VQ_JSON_TEXT_FIELDS(RewrittenFile, Field("path", &RewrittenFile::Path), Field("content", &RewrittenFile::Content),
               Field("contentHash", &RewrittenFile::ContentHash))

VQ_JSON_TEXT_FIELDS(ReconciledFile, Field("path", &ReconciledFile::Path),
               Field("resolution", &ReconciledFile::Resolution),
               Field("contentHash", &ReconciledFile::ContentHash),
               Field("content", &ReconciledFile::Content, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(ProjectOwner, Field("slug", &ProjectOwner::Slug), Field("name", &ProjectOwner::Name))

// ---- Diff ----

VQ_JSON_TEXT_FIELDS(DiffRequest, Field("projectName", &DiffRequest::ProjectName),
               Field("projectId", &DiffRequest::ProjectID, kOmitEmpty),
               Field("files", &DiffRequest::Files, kEmptyAsArray),
               Field("bases", &DiffRequest::Bases, kOmitEmpty),
               Field("holder", &DiffRequest::Holder, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(NeededFile, Field("path", &NeededFile::Path))

// Both forms of the diff's answer are written from one list.
#define VQ_DIFF_RESPONSE_FIELDS(R)                                                                             \
  Field("projectId", &R::ProjectID), Field("serverFiles", &R::ServerFiles), Field("needed", &R::Needed),       \
      Field("deleted", &R::Deleted), Field("unchanged", &R::Unchanged), Field("locked", &R::Locked),           \
      Field("expiresAt", &R::ExpiresAt), Field("regions", &R::Regions), Field("outOfRegion", &R::OutOfRegion), \
      Field("owner", &R::Owner), Field("projectName", &R::ProjectName)
VQ_JSON_TEXT_FIELDS(DiffResponse, VQ_DIFF_RESPONSE_FIELDS(DiffResponse))
void WriteJsonText(JsonTextWriter& w, const DiffResponseText& v) {
  // This form differs from DiffResponse only in the type of ServerFiles, so the same list expands
  // for both, and a field added to it reaches both. It is written but not read, which is why it
  // gets this single function instead of the full set of conversions.
  WriteJsonFieldsText(w, v, VQ_DIFF_RESPONSE_FIELDS(DiffResponseText));
}
#undef VQ_DIFF_RESPONSE_FIELDS

// Adds up the variable-length strings plus a fixed allowance per element for keys, punctuation and
// digits. The result is an estimate, not a bound: characters that JSON must escape take more room
// than size() counts.
size_t TextSizeHint(const DiffRequest& req) {
  // The 256 bytes cover the outer keys and ProjectID, which is not measured.
  size_t bytes = 256 + req.ProjectName.size() + req.Holder.size();
  // In compact form the keys and punctuation of an entry take 39 bytes with its comma, leaving 33
  // of the 72 for the digits of size and mtime. A present-day mtime in nanoseconds has 19. With a
  // 10-byte path and a 64-byte hash, an entry counts 10 + 64 + 72 = 146.
  for (const FileEntry& f : req.Files) bytes += f.Path.size() + f.Hash.size() + 72;
  // Keys, quotes, braces and comma come to 29 bytes here, so 32 leaves three spare.
  for (const DeclaredBase& b : req.Bases) bytes += b.Path.size() + b.ContentHash.size() + 32;
  return bytes;
}

// Works like the request's estimate, over the lists that grow with the project. There is an
// overload for the record form only, since it walks ServerFiles entry by entry and needs their
// strings.
size_t TextSizeHint(const DiffResponse& resp) {
  // The larger base covers what is not measured below: the project id, the expiry, the owner's
  // slug and name, the counters and the outer keys.
  size_t bytes = 1024 + resp.ProjectName.size();
  for (const ServerEntry& e : resp.ServerFiles) {
    // An entry without a rejection reason needs 50 bytes around its strings, leaving 30 for the
    // size's digits. With a reason the fixed part grows to 71, leaving 9. A new field in
    // ServerEntry's list needs a larger allowance here.
    bytes += e.ID.size() + e.Path.size() + e.Hash.size() + e.RejectionReason.size() + 80;
  }
  // {"path":""} and its comma are exactly 12 bytes.
  for (const NeededFile& n : resp.Needed) bytes += n.Path.size() + 12;
  // Two quotes and a comma take three bytes, so 4 leaves one spare; the two lists below count the
  // same way.
  for (const std::string& p : resp.Deleted) bytes += p.size() + 4;
  for (const std::string& p : resp.Regions) bytes += p.size() + 4;
  for (const std::string& p : resp.OutOfRegion) bytes += p.size() + 4;
  return bytes;
}

// ---- Acquire ----

VQ_JSON_TEXT_FIELDS(AcquireRequest, Field("projectName", &AcquireRequest::ProjectName),
               Field("projectId", &AcquireRequest::ProjectID, kOmitEmpty),
               Field("holder", &AcquireRequest::Holder, kOmitEmpty),
               Field("renewOnly", &AcquireRequest::RenewOnly, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(AcquireResponse, Field("projectId", &AcquireResponse::ProjectID),
               Field("expiresAt", &AcquireResponse::ExpiresAt))

// ---- Upload batch ----

VQ_JSON_TEXT_FIELDS(BatchFileItem, Field("path", &BatchFileItem::Path), Field("hash", &BatchFileItem::Hash),
               Field("content", &BatchFileItem::Content),
               Field("baseHash", &BatchFileItem::BaseHash, kOmitEmpty),
               Field("knownConflict", &BatchFileItem::KnownConflict, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(TombstoneItem, Field("path", &TombstoneItem::Path), Field("hash", &TombstoneItem::Hash),
               Field("size", &TombstoneItem::Size), Field("reason", &TombstoneItem::Reason))

VQ_JSON_TEXT_FIELDS(BatchUploadRequest, Field("projectId", &BatchUploadRequest::ProjectID),
               Field("files", &BatchUploadRequest::Files, kEmptyAsArray),
               Field("deviceId", &BatchUploadRequest::DeviceID, kOmitEmpty),
               Field("tombstones", &BatchUploadRequest::Tombstones, kOmitEmpty),
               Field("folders", &BatchUploadRequest::Folders, kOmitEmpty),
               Field("release", &BatchUploadRequest::Release, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(UnsupportedFile, Field("path", &UnsupportedFile::Path),
               Field("reason", &UnsupportedFile::Reason))

VQ_JSON_TEXT_FIELDS(StoredFile, Field("path", &StoredFile::Path), Field("id", &StoredFile::ID))

VQ_JSON_TEXT_FIELDS(BatchUploadResponse, Field("ok", &BatchUploadResponse::OK),
               Field("uploaded", &BatchUploadResponse::Uploaded),
               Field("unsupported", &BatchUploadResponse::Unsupported),
               Field("stored", &BatchUploadResponse::Stored),
               Field("reconciled", &BatchUploadResponse::Reconciled),
               Field("renamed", &BatchUploadResponse::Renamed, kOmitEmpty),
               Field("rewritten", &BatchUploadResponse::Rewritten, kOmitEmpty))

// ---- Binary upload ----

// The multipart form is written by hand, not from a field list: its fields are text, and two of
// its rules tie fields together (the device id goes with the base hash, the dimensions go as a
// pair), which no per-field rule can say.
std::vector<std::pair<std::string, std::string>> UploadFormFields(const UploadForm& form) {
  // These three are sent even when empty, and they come first because the vector's order is the
  // order of sending.
  std::vector<std::pair<std::string, std::string>> fields = {
      {"projectId", form.ProjectID}, {"path", form.Path}, {"hash", form.Hash}};
  // The base hash decides for both fields. A device id without a base hash is dropped, so the form
  // read back has an empty DeviceID; a base hash without a device id still sends "deviceId" with
  // an empty value.
  if (!form.BaseHash.empty()) {
    fields.emplace_back("baseHash", form.BaseHash);
    fields.emplace_back("deviceId", form.DeviceID);
  }
  // A flag is sent as "true" or not at all. ParseUploadForm compares with exactly that word, so
  // "1" or "True" would read as false.
  if (form.KnownConflict) fields.emplace_back("knownConflict", "true");
  if (form.Release) fields.emplace_back("release", "true");
  // A width of 800 with a height of 0 sends neither field, and the reader then gets 0 for both.
  // Negative values are held back the same way.
  if (form.WidthPx > 0 && form.HeightPx > 0) {
    fields.emplace_back("widthPx", std::to_string(form.WidthPx));
    fields.emplace_back("heightPx", std::to_string(form.HeightPx));
  }
  return fields;
}

// Reads one whole decimal number from a form field. ParseUploadForm calls it for each dimension
// and returns its error to its own caller; `name` serves only the error text.
Result<int64_t> ParseFormInteger(std::string_view name, std::string_view value) {
  // A missing field arrives as "", which from_chars would report as invalid. Returning 0 here is
  // what makes the dimensions optional.
  if (value.empty()) return int64_t{0};
  int64_t n = 0;
  // from_chars ignores the locale and accepts a leading '-', but neither a leading space nor '+'.
  // A value outside the int64_t range sets ec.
  auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  // Checking ec alone is not enough: "12px" parses as 12 without an error and stops at the 'p', so
  // the end must also be the end of the value.
  if (ec != std::errc() || end != value.data() + value.size()) {
    return Errorf("invalid {} {}", name, Quote(value));
  }
  return n;
}

// Only "ok" and "path" are written unconditionally. The reader gives a missing key its zero value,
// so an omitted field and an empty one look the same to the receiver. Dropping kOmitEmpty from one
// of the two lists would write an empty list as null, which also reads back as empty.
VQ_JSON_TEXT_FIELDS(BinaryUploadResponse, Field("ok", &BinaryUploadResponse::OK),
               Field("path", &BinaryUploadResponse::Path), Field("id", &BinaryUploadResponse::ID, kOmitEmpty),
               Field("contentHash", &BinaryUploadResponse::ContentHash, kOmitEmpty),
               Field("status", &BinaryUploadResponse::Status, kOmitEmpty),
               Field("reason", &BinaryUploadResponse::Reason, kOmitEmpty),
               Field("sizeBytes", &BinaryUploadResponse::Size, kOmitEmpty),
               Field("resolution", &BinaryUploadResponse::Resolution, kOmitEmpty),
               Field("renamed", &BinaryUploadResponse::Renamed, kOmitEmpty),
               Field("rewritten", &BinaryUploadResponse::Rewritten, kOmitEmpty))

// ---- Presigned upload ----

VQ_JSON_TEXT_FIELDS(PresignUploadRequest, Field("projectId", &PresignUploadRequest::ProjectID),
               Field("path", &PresignUploadRequest::Path), Field("hash", &PresignUploadRequest::Hash),
               Field("sizeBytes", &PresignUploadRequest::Size),
               Field("release", &PresignUploadRequest::Release, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(PresignUploadResponse, Field("ok", &PresignUploadResponse::OK),
               Field("status", &PresignUploadResponse::Status),
               Field("reason", &PresignUploadResponse::Reason),
               Field("uploadUrl", &PresignUploadResponse::UploadURL),
               Field("uploadId", &PresignUploadResponse::UploadID),
               Field("sizeBytes", &PresignUploadResponse::Size),
               Field("limit", &PresignUploadResponse::Limit, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(FinalizeUploadRequest, Field("projectId", &FinalizeUploadRequest::ProjectID),
               Field("path", &FinalizeUploadRequest::Path),
               Field("uploadId", &FinalizeUploadRequest::UploadID),
               Field("widthPx", &FinalizeUploadRequest::WidthPx, kOmitEmpty),
               Field("heightPx", &FinalizeUploadRequest::HeightPx, kOmitEmpty),
               Field("release", &FinalizeUploadRequest::Release, kOmitEmpty),
               Field("baseHash", &FinalizeUploadRequest::BaseHash, kOmitEmpty),
               Field("deviceId", &FinalizeUploadRequest::DeviceID, kOmitEmpty),
               Field("knownConflict", &FinalizeUploadRequest::KnownConflict, kOmitEmpty))

// ---- Download ----

VQ_JSON_TEXT_FIELDS(DownloadRequest, Field("projectId", &DownloadRequest::ProjectID),
               Field("paths", &DownloadRequest::Paths),
               Field("release", &DownloadRequest::Release, kOmitEmpty),
               Field("deviceId", &DownloadRequest::DeviceID, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(DownloadFile, Field("path", &DownloadFile::Path),
               Field("contentHash", &DownloadFile::ContentHash),
               Field("contentType", &DownloadFile::ContentType),
               Field("content", &DownloadFile::Content, kOmitEmpty),
               Field("blobUrl", &DownloadFile::BlobURL, kOmitEmpty), Field("sizeBytes", &DownloadFile::Size))

VQ_JSON_TEXT_FIELDS(DownloadResponse, Field("files", &DownloadResponse::Files))

// ---- Delete ----

VQ_JSON_TEXT_FIELDS(DeleteRequest, Field("projectId", &DeleteRequest::ProjectID),
               Field("paths", &DeleteRequest::Paths),
               Field("expectedHashes", &DeleteRequest::ExpectedHashes, kOmitEmpty),
               Field("release", &DeleteRequest::Release, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(DeleteResponse, Field("ok", &DeleteResponse::OK), Field("deleted", &DeleteResponse::Deleted),
               Field("skipped", &DeleteResponse::Skipped, kOmitEmpty))

// ---- Move ----

VQ_JSON_TEXT_FIELDS(MoveRequest, Field("projectId", &MoveRequest::ProjectID), Field("moves", &MoveRequest::Moves),
               Field("release", &MoveRequest::Release, kOmitEmpty))

VQ_JSON_TEXT_FIELDS(MoveResponse, Field("rewritten", &MoveResponse::Rewritten))

// ---- Release, check, delete project ----

VQ_JSON_TEXT_FIELDS(ReleaseRequest, Field("projectId", &ReleaseRequest::ProjectID))

VQ_JSON_TEXT_FIELDS(ReleaseResponse, Field("ok", &ReleaseResponse::OK))

VQ_JSON_TEXT_FIELDS(CheckResponse, Field("updatedAt", &CheckResponse::UpdatedAt))

VQ_JSON_TEXT_FIELDS(DeleteProjectRequest, Field("projectName", &DeleteProjectRequest::ProjectName))

VQ_JSON_TEXT_FIELDS(DeleteProjectResponse, Field("ok", &DeleteProjectResponse::OK))

// ---- Projects ----

VQ_JSON_TEXT_FIELDS(RemoteProject, Field("id", &RemoteProject::ID), Field("name", &RemoteProject::Name),
               Field("updatedAt", &RemoteProject::UpdatedAt))

VQ_JSON_TEXT_FIELDS(SharedProject, Field("projectId", &SharedProject::ProjectID),
               Field("projectName", &SharedProject::ProjectName), Field("ref", &SharedProject::Ref),
               Field("owner", &SharedProject::Owner), Field("regions", &SharedProject::Regions),
               Field("updatedAt", &SharedProject::UpdatedAt))

VQ_JSON_TEXT_FIELDS(ListProjectsResponse, Field("projects", &ListProjectsResponse::Projects),
               Field("shared", &ListProjectsResponse::Shared, kOmitEmpty))

}  // namespace vq::protocol
