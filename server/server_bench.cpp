// Figures of the sync service over real loopback HTTP: a full diff of 20,000 entries, the
// throughput of upload-batch with small documents, and the growth of the process's peak memory
// while it receives a 200 MB presigned upload (streamed to disk, so it should stay flat), and the
// history of one path and of the whole project among 100,000 versions.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <fstream>
#include <sstream>

#include "platform/crypto.h"
#include "server/diff_service.h"
#include "platform/memory.h"
#include "testsupport/server_fixture.h"

namespace vq::server {
namespace {

testing::TestServer& Server() {
  static std::unique_ptr<testing::TestServer> server = [] {
    platform::KeepFreedMemory(256u << 20);  // as the tomekeep-server program does
    testing::TestServerOptions options;
    options.service.max_binary_bytes = 256 << 20;  // room for the 200 MB upload
    auto started = testing::TestServer::Start(options);
    MustSucceed(started.error(), "start the service");
    return std::move(started).value();
  }();
  return *server;
}

httplib::Headers Key() { return {{"x-api-key", Server().api_key()}}; }

// A client like the sync client's (libcurl): no compressed answers, no Nagle delay.
std::unique_ptr<httplib::Client> NewClient() {
  auto cli = std::make_unique<httplib::Client>(Server().base_url());
  cli->set_decompress(false);
  cli->set_tcp_nodelay(true);
  cli->set_write_timeout(300, 0);
  cli->set_read_timeout(300, 0);
  return cli;
}

Json PostJson(httplib::Client& cli, const char* path, const Json& body) {
  auto res = cli.Post(path, Key(), Marshal(body), "application/json");
  if (!res || res->status != 200) {
    std::fprintf(stderr, "%s failed: %s\n", path, res ? res->body.c_str() : "no answer");
    std::abort();
  }
  return Json::parse(res->body);
}

void BM_FullDiff20k(benchmark::State& state) {
  constexpr int kEntries = 20'000;
  auto client = NewClient();
  httplib::Client& cli = *client;
  // Google Benchmark may call this function more than once; the project is filled once.
  static const std::string body = [&] {
    Json files = Json::array();
    Json bases = Json::array();
    Json created = PostJson(cli, "/api/sync/diff", {{"projectName", "Big"}, {"files", Json::array()}, {"holder", "bench"}});
    std::string project_id = created["projectId"];
    // Records are put straight into storage: the figure is about the diff, not about filling.
    auto s = Server().service().storage().Begin();
    MustSucceed(s.error(), "begin");
    for (int i = 0; i < kEntries; ++i) {
      FileRow row;
      row.id = NewId();
      row.project_id = project_id;
      row.path = fmt::format("Campaign/Session {:03}/Scene {:05}.md", i / 100, i);
      row.hash = platform::Sha256Hex(row.path);
      row.size = 1000 + i;
      MustSucceed(s->InsertFile(row, 1), "insert");
      files.push_back({{"path", row.path}, {"hash", i % 10 == 0 ? platform::Sha256Hex("changed") : row.hash},
                       {"size", row.size}, {"mtime", 1700000000000000000}});
      bases.push_back({{"path", row.path}, {"contentHash", row.hash}});  // as a client's cache declares them
    }
    MustSucceed(s->Commit(), "commit");
    return Marshal(Json{
        {"projectName", "Big"}, {"projectId", project_id}, {"files", files}, {"bases", bases}, {"holder", "bench"}});
  }();
  if (state.range(0) == 1) {
    // The same work without the HTTP transport: decode the request, answer it, encode the answer.
    auto account = Server().service().Authenticate(Server().api_key());
    MustSucceed(account.error(), "authenticate");
    for (auto _ : state) {
      auto req = DecodeJsonText<DiffQuery>(body);
      Reply reply = Server().service().diffs().Diff(**account, "", *req);
      benchmark::DoNotOptimize(reply.text.size());
    }
    return;
  }
  for (auto _ : state) {
    auto res = cli.Post("/api/sync/diff", Key(), body, "application/json");
    if (!res || res->status != 200) state.SkipWithError("diff failed");
    benchmark::DoNotOptimize(res->body.size());
  }
  state.counters["entries"] = kEntries;
}
// Argument 0: over loopback HTTP, as a client sees it; 1: in the process, without the transport.
BENCHMARK(BM_FullDiff20k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime()->MeasureProcessCPUTime();

void BM_UploadBatchSmallDocs(benchmark::State& state) {
  constexpr int kBatch = 25;
  auto client = NewClient();
  httplib::Client& cli = *client;
  static const std::string project_id =
      PostJson(cli, "/api/sync/diff", {{"projectName", "Batches"}, {"files", Json::array()}, {"holder", "bench"}})
          .value("projectId", "");
  static int64_t next = 0;  // paths stay new across repeated calls
  int64_t n = 0;
  for (auto _ : state) {
    Json items = Json::array();
    for (int i = 0; i < kBatch; ++i, ++n, ++next) {
      std::string content = fmt::format("# NPC {}\n\nA short note about a character, {}.\n", next, next * 7);
      items.push_back(
          {{"path", fmt::format("npcs/npc-{}.md", next)}, {"hash", platform::Sha256Hex(content)}, {"content", content}});
    }
    PostJson(cli, "/api/sync/upload-batch", {{"projectId", project_id}, {"files", items}, {"deviceId", "bench"}});
  }
  state.counters["files_per_second"] = benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UploadBatchSmallDocs)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

void BM_Receive200MB(benchmark::State& state) {
  constexpr size_t kSize = 200u << 20;
  auto client = NewClient();
  httplib::Client& cli = *client;
  Json created = PostJson(cli, "/api/sync/diff", {{"projectName", "Large"}, {"files", Json::array()}, {"holder", "bench"}});
  std::string project_id = created["projectId"];
  std::string chunk(1 << 20, 'z');
  platform::Sha256 sha;
  for (size_t i = 0; i < kSize / chunk.size(); ++i) sha.Update(chunk);
  std::string hash = sha.FinishHex();
  double growth_mb = 0;
  for (auto _ : state) {
    Json pre = PostJson(cli, "/api/sync/presign-upload",
                        {{"projectId", project_id}, {"path", "maps/world.png"}, {"hash", hash}, {"sizeBytes", kSize}});
    // Reset the peak so it measures this upload only (client and server share the process; the
    // client streams its body from one 1 MiB chunk).
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    int64_t before = platform::ResidentBytes() / 1024;
    auto res = cli.Put(
        pre["uploadUrl"].get<std::string>().c_str(), kSize,
        [&](size_t offset, size_t length, httplib::DataSink& sink) {
          (void)offset;
          sink.write(chunk.data(), std::min(length, chunk.size()));
          return true;
        },
        "application/octet-stream");
    if (!res || res->status != 200) state.SkipWithError("upload failed");
    int64_t peak = platform::PeakResidentBytes() / 1024;
    growth_mb = static_cast<double>(peak - before) / 1024.0;
    PostJson(cli, "/api/sync/finalize-upload", {{"projectId", project_id}, {"path", "maps/world.png"}, {"uploadId", pre["uploadId"]}});
  }
  state.counters["upload_MB"] = static_cast<double>(kSize >> 20);
  state.counters["peak_rss_growth_MB"] = growth_mb;
}
BENCHMARK(BM_Receive200MB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// One path's history in a project of 20,000 documents with 5 versions each, one of them deleted
// and made anew at its path: the lookups by path and by file stay indexed, so the answer takes
// about as long as in a small project. Argument 1 asks for the project listing instead.
void BM_History100kVersions(benchmark::State& state) {
  constexpr int kFiles = 20'000;
  constexpr int kVersions = 5;
  static const std::string project_name = "Histories";
  static const bool filled = [] {
    auto client = NewClient();
    PostJson(*client, "/api/sync/diff",
             {{"projectName", project_name}, {"files", Json::array()}, {"holder", "bench"}});
    auto account = Server().service().Authenticate(Server().api_key());
    MustSucceed(account.error(), "authenticate");
    auto s = Server().service().storage().Begin();
    MustSucceed(s.error(), "begin");
    auto project = s->ProjectByName((*account)->id, project_name);
    MustSucceed(project.error(), "project");
    for (int i = 0; i <= kFiles; ++i) {
      // The last file is the deleted predecessor of file 0.
      FileRow row;
      row.id = NewId();
      row.project_id = (**project).id;
      row.path = fmt::format("Campaign/Session {:03}/Scene {:05}.md", (i % kFiles) / 100, i % kFiles);
      row.size = 1000;
      for (int v = 0; v < kVersions; ++v) {
        row.hash = platform::Sha256Hex(fmt::format("{} {}", i, v));
        MustSucceed(s->AddVersion(row, "bench", 1 + v), "version");
      }
      if (i < kFiles) MustSucceed(s->InsertFile(row, 1), "insert");
    }
    MustSucceed(s->Commit(), "commit");
    return true;
  }();
  benchmark::DoNotOptimize(filled);
  auto account = Server().service().Authenticate(Server().api_key());
  MustSucceed(account.error(), "authenticate");
  HistoryQuery query{project_name, "", "", "100"};
  if (state.range(0) == 0) query.path = "Campaign/Session 000/Scene 00000.md";
  size_t entries = 0;
  for (auto _ : state) {
    Reply reply = Server().service().history().History(**account, query);
    if (reply.status != 200) state.SkipWithError("history failed");
    entries = reply.body.value(state.range(0) == 0 ? "versions" : "files", Json::array()).size();
  }
  state.counters["versions"] = kFiles * kVersions;
  state.counters["listed"] = static_cast<double>(entries);
}
// Argument 0: one path's history (10 versions); 1: the project listing (its first 100 paths).
BENCHMARK(BM_History100kVersions)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace
}  // namespace vq::server

BENCHMARK_MAIN();
