// The diff that opens a sync pass, and the probes: compares the client's list of entries with
// the project's, says which files the service needs and which the client deleted, and tells a
// checkout of a shared project its folders.
//   - A project is created by the first full diff (one naming a holder) of an own project name,
//     within the account's plan; probes (no holder) never create and never lock.
//   - A full diff takes the project's sync lock for its holder and sync token, or answers 409
//     while another sync holds it.
// Thread-safe: all state lives in the backend's Storage.
#pragma once

#include <string_view>

#include "base/json_text.h"
#include "protocol/sync_wire.h"
#include "server/reply.h"
#include "server/service_backend.h"

namespace vq::server {

// The diff request as the service reads it: the bases a client declares with it are passed over
// unread, since a merge takes its base from the upload that brings the edit, and a large
// project's request holds one for each of its files.
struct DiffQuery : protocol::DiffRequest {};
bool ReadJsonText(JsonTextReader& in, DiffQuery& query);

class DiffService {
 public:
  explicit DiffService(ServiceBackend& backend) : b_(backend) {}

  // `sync_token` is the request's "x-vq-sync-token" ("" when it sent none), for the sync lock.
  Reply Diff(const Account& account, std::string_view sync_token, const protocol::DiffRequest& req);

 private:
  ServiceBackend& b_;
};

}  // namespace vq::server
