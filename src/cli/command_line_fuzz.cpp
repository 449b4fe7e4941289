// Runs arbitrary command lines (one word per input line) through the parts of the command layer
// that never reach a handler: integer and flag parsing, finding the command, help and shell
// completion requests. None may crash; an integer that parses must print back to itself.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/root.h"
#include "cmdline/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) words.push_back(line);

  for (const std::string& word : words) {
    auto n = vq::cmdline::ParseInt(word);
    if (n.ok() && *vq::cmdline::ParseInt(std::to_string(*n)) != *n) std::abort();
  }

  vq::cmdline::FlagSet flags;
  flags.Bool("force", "f", false, "");
  flags.Int("limit", "l", 20, "");
  flags.String("to", "t", "", "");
  flags.StringList("level", "L", "");
  (void)flags.Parse(words);
  (void)flags.FlagUsages();

  for (const char* front : {"help", "__completeNoDesc", "__complete"}) {
    auto root = vq::cli::NewRootCommand();
    std::ostringstream out, err;
    root->SetOut(&out);
    root->SetErr(&err);
    std::vector<std::string> line = {front};
    line.insert(line.end(), words.begin(), words.end());
    (void)root->ExecuteArgs(line);
  }
  return 0;
}
