# Turns the files of a folder into a C++ source holding their bytes, so a program carries them
# wherever it is started. The source defines `NAMESPACE::FUNCTION()`, declared in HEADER, returning
# every file by its path relative to the folder with forward slashes, sorted by path.
# Run as: cmake -DROOT=<folder> -DOUT=<generated .cpp> -DHEADER=<include> -DNAMESPACE=<ns>
#         -DFUNCTION=<name> -P embed_files.cmake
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
set(content "// Generated at build time from the embedded folder (cmake/embed_files.cmake); do not edit.
#include \"${HEADER}\"

#include <iterator>

namespace ${NAMESPACE} {
namespace {
${arrays}
const EmbeddedFile kFiles[] = {
${entries}    {\"\", std::string_view()},
};
}  // namespace

std::span<const EmbeddedFile> ${FUNCTION}() { return std::span(kFiles, std::size(kFiles) - 1); }

}  // namespace ${NAMESPACE}
")
# Rewrite only on change, so unchanged files do not rebuild the library.
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
  if(old STREQUAL content)
    return()
  endif()
endif()
file(WRITE "${OUT}" "${content}")
