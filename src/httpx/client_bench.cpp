// The cost of one small JSON request through the API client over loopback, with the connection
// kept open between requests (target: median under 1 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "httpx/client.h"
#include "testsupport/scripted_server.h"

namespace vq::httpx {
namespace {

void BM_JsonRoundTrip(benchmark::State& state) {
  testing::ScriptedServer server({{200, R"({"projectId":"p1","expiresAt":"2026-12-15T03:00:00Z"})"}});
  Client client = NewClient(server.URL(), "sk-bench");
  client.SyncToken = "tok";
  client.ClientKind = "cli";
  const Json payload = {
      {"projectName", "World"}, {"projectId", "p1"}, {"holder", "host-1"}, {"renewOnly", true}};

  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Json out;
    Error err = client.JSON("POST", "/api/sync/acquire", &payload, &out);
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!err.ok()) {
      state.SkipWithError(err.message().c_str());
      break;
    }
    benchmark::DoNotOptimize(out);
    micros.push_back(std::chrono::duration<double, std::micro>(elapsed).count());
  }
  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}
BENCHMARK(BM_JsonRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vq::httpx

BENCHMARK_MAIN();
