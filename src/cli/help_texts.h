// The long help texts of the commands of vq, by command path. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vq::cli {

// The long help of the command with this path ("vq trash restore"), or "" when it has none.
std::string LongHelp(std::string_view command_path);

}  // namespace vq::cli
