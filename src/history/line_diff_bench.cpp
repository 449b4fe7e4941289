// Figures for the line diff: two 20,000-line documents with 1 % of their lines changed, spread
// through the text. Prints the time of FormatDiff (best of five) and the growth of the peak
// resident memory it causes, measured in a fresh child process, beside GNU diff's time on the
// same two files in the same run (target: under 50 ms and under 50 MB). Asserts nothing.
#include <fmt/format.h>

#include <random>
#include <string>

#include "history/line_diff.h"
#include "platform/fs.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/process.h"
#include "testsupport/bench_timing.h"
#include "testsupport/test_util.h"

namespace vq::history {
namespace {

// A campaign-like document: headings every 40 lines, prose lines between them.
std::pair<std::string, std::string> MakePair(int lines, double changedShare) {
  std::mt19937 rng(42);
  std::uniform_real_distribution<double> coin(0, 1);
  std::string oldText, newText;
  for (int i = 0; i < lines; ++i) {
    const std::string line = i % 40 == 0
                                 ? fmt::format("## Section {}", i / 40)
                                 : fmt::format("Line {} of the chronicle, {} words long.", i, rng() % 90);
    oldText += line + "\n";
    newText += (coin(rng) < changedShare ? line + " (revised)" : line) + "\n";
  }
  return {oldText, newText};
}

int Child(const std::string& oldPath, const std::string& newPath) {
  auto& fs = platform::FileSystem::Default();
  Result<std::string> oldText = fs.ReadFile(oldPath), newText = fs.ReadFile(newPath);
  MustSucceed(oldText.error(), "read");
  MustSucceed(newText.error(), "read");
  const int64_t base = platform::PeakResidentBytes();
  const std::string diff = FormatDiff(*oldText, *newText, true);
  const int64_t peak = platform::PeakResidentBytes();
  fmt::print(
      "peak memory of one FormatDiff above the process's peak before it: {:.1f} MB (target < 50 MB); "
      "{} bytes of output\n",
      static_cast<double>(peak - base) / 1e6, diff.size());
  return 0;
}

}  // namespace
}  // namespace vq::history

int main(int argc, char** argv) {
  using namespace vq;
  using namespace vq::history;
  if (argc == 4 && std::string_view(argv[1]) == "--memory") return Child(argv[2], argv[3]);
  auto& fs = platform::FileSystem::Default();
  vq::testing::TempDir tmp;
  const std::string* dir = &tmp.path();
  const auto [oldText, newText] = MakePair(20000, 0.01);
  const std::string oldPath = filepath::Join(*dir, "old.md"), newPath = filepath::Join(*dir, "new.md");
  MustSucceed(fs.WriteFile(oldPath, oldText, 0644), "write");
  MustSucceed(fs.WriteFile(newPath, newText, 0644), "write");

  std::size_t size = 0;
  const double best = vq::testing::Best(5, [&] { size = FormatDiff(oldText, newText, true).size(); });
  const double gnu = vq::testing::Best(5, [&] {
    platform::ProcessSpec spec;
    spec.argv = {"diff", oldPath, newPath};
    MustSucceed(platform::RunProcess(spec).error(), "diff");
  });
  fmt::print(
      "FormatDiff of two 20,000-line documents, 1 % of lines changed: {:.1f} ms ({} bytes of output; "
      "target < 50 ms); GNU diff on the same files, process start included: {:.1f} ms\n",
      best * 1e3, size, gnu * 1e3);

  Result<std::string> self = filepath::Abs(argv[0]);
  MustSucceed(self.error(), "abs");
  platform::ProcessSpec child;
  child.argv = {*self, "--memory", oldPath, newPath};
  Result<platform::ProcessResult> ran = platform::RunProcess(child);
  MustSucceed(ran.error(), "memory child");
  fmt::print("{}", ran->out);
  return 0;
}
