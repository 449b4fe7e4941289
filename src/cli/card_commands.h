// The handlers of the card commands: `vq split-card`, `vq join-card` and `vq cards search`.
// Paths are taken as given, relative to the working directory. Thread-safe as the file system is.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "base/result.h"

namespace vq::cli {

Error RunSplitCard(const std::string& path, int64_t parts, int64_t limit, std::ostream& out);
Error RunJoinCard(const std::string& path, std::ostream& out);

struct CardsSearchArgs {
  std::string type;  // empty: spells
  std::vector<std::string> levels, classes, schools;
  bool json = false;
  std::string root;  // empty: the project root of the working directory
};
Error RunCardsSearch(const std::string& wd, const CardsSearchArgs& args, std::ostream& out);

}  // namespace vq::cli
