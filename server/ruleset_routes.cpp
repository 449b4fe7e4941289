#include "server/ruleset_routes.h"

#include <httplib.h>

#include "base/json.h"
#include "base/text.h"

namespace vq::server {

namespace {

void Answer(const httplib::Request& req, httplib::Response& res, const ServedDocument& doc) {
  res.set_header("ETag", doc.etag);
  // Clients revalidate on their own schedule; the ETag decides whether the copy is current.
  res.set_header("Cache-Control", "no-cache");
  if (EtagMatches(req.get_header_value("If-None-Match"), doc.etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  res.set_content(doc.body, doc.content_type);
}

void NotFound(httplib::Response& res, const std::string& id) {
  Json body = Json::object();
  body["error"] = "unknown ruleset " + Quote(id);
  res.status = 404;
  res.set_content(Marshal(body), "application/json");
}

}  // namespace

void RegisterRulesetRoutes(httplib::Server& svr, const RulesetStore& store) {
  svr.Get(R"(/api/rulesets/([^/]+))", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    const PublishedRuleset* ruleset = store.Find(id);
    if (ruleset == nullptr) return NotFound(res, id);
    Answer(req, res, ruleset->text);
  });
  svr.Get(R"(/api/common/([^/]+)/names)", [&store](const httplib::Request& req, httplib::Response& res) {
    const std::string id = req.matches[1];
    const PublishedRuleset* ruleset = store.Find(id);
    if (ruleset == nullptr) return NotFound(res, id);
    Answer(req, res, ruleset->names);
  });
}

}  // namespace vq::server
