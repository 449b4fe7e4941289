/*
 * Ties the members of the history records to their JSON keys, with one list per record used for
 * both writing and reading. The order of a list is the order of the keys in the output.
 * VersionEntry and FileSummary also appear as list elements inside the two response records.
 */
#include "protocol/history_wire.h"

#include "base/json_fields.h"

namespace vq::protocol {

// The quoted keys are the wire format, so members can be renamed freely but keys cannot: a reader
// ignores an unknown key and would quietly take the missing one as zero or empty.
VQ_JSON_FIELDS(VersionEntry, Field("version", &VersionEntry::Version), Field("id", &VersionEntry::ID),
               Field("path", &VersionEntry::Path), Field("contentHash", &VersionEntry::ContentHash),
               Field("syncedAt", &VersionEntry::SyncedAt), Field("sizeBytes", &VersionEntry::SizeBytes),
               Field("source", &VersionEntry::Source))

VQ_JSON_FIELDS(FileHistoryResponse, Field("projectId", &FileHistoryResponse::ProjectID),
               Field("versions", &FileHistoryResponse::Versions, kEmptyAsArray),
               Field("deleted", &FileHistoryResponse::Deleted))

VQ_JSON_FIELDS(FileSummary, Field("path", &FileSummary::Path),
               Field("versionCount", &FileSummary::VersionCount),
               Field("lastChangedAt", &FileSummary::LastChangedAt), Field("deleted", &FileSummary::Deleted))

VQ_JSON_FIELDS(ProjectHistoryResponse, Field("projectId", &ProjectHistoryResponse::ProjectID),
               Field("files", &ProjectHistoryResponse::Files, kEmptyAsArray))

VQ_JSON_FIELDS(VersionRequest, Field("projectId", &VersionRequest::ProjectID),
               Field("versionId", &VersionRequest::VersionID), Field("source", &VersionRequest::Source))

VQ_JSON_FIELDS(VersionContent, Field("path", &VersionContent::Path),
               Field("contentHash", &VersionContent::ContentHash),
               Field("contentType", &VersionContent::ContentType),
               Field("content", &VersionContent::Content, kOmitEmpty),
               Field("blobUrl", &VersionContent::BlobURL, kOmitEmpty),
               Field("sizeBytes", &VersionContent::SizeBytes))

}  // namespace vq::protocol
