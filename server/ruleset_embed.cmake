# Turns the files of the rulesets folder into a C++ source holding their bytes, so the service
# serves its rulesets from whatever folder it is started in.
# Run as: cmake -DROOT=<rulesets folder> -DOUT=<generated .cpp> -P ruleset_embed.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${ROOT}" "${ROOT}/*")
list(SORT files)
set(arrays "")
set(entries "")
set(index 0)
foreach(rel IN LISTS files)
  file(READ "${ROOT}/${rel}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # A trailing zero keeps an empty file a valid array; it is not counted in the size.
  string(APPEND arrays "const unsigned char kFile${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${rel}\", std::string_view(reinterpret_cast<const char*>(kFile${index}), ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
set(content "// Generated from the rulesets folder at build time; do not edit.
#include \"server/ruleset_files.h\"

#include <iterator>

namespace vq::server {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${entries}    {\"\", std::string_view()},
};
}  // namespace

std::span<const EmbeddedFile> EmbeddedRulesetFiles() { return std::span(kFiles, std::size(kFiles) - 1); }

}  // namespace vq::server
")
# Rewrite only on change, so an unchanged ruleset does not rebuild the library.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
