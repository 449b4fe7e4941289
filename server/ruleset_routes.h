// The public ruleset endpoints: GET /api/rulesets/{id} (the ruleset's YAML text) and
// GET /api/common/{id}/names (its names payload). They need no API key, carry a strong ETag,
// answer 304 when If-None-Match names it and 404 {"error": ...} for an unknown id.
// Registered once while the server is set up; the handlers only read the immutable store.
#pragma once

#include "server/ruleset_store.h"

namespace httplib {
class Server;
}

namespace vq::server {

void RegisterRulesetRoutes(httplib::Server& svr, const RulesetStore& store = RulesetStore::Builtin());

}  // namespace vq::server
