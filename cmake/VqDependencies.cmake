# Third-party libraries, from Debian 12 packages (scripts/install-deps) but for libcurl, built
# static from Debian's source package (scripts/build-linux-deps); on Windows, static builds of
# the same libraries from Debian's source packages (cmake/VqWindowsDeps.cmake).
#
# In the mingw-w64 check only header-only pieces are needed: static libraries are compiled, not
# linked, so the headers of fmt, nlohmann/json, utf8proc, libcurl and OpenSSL are staged from the
# host (they are the same on every platform).
# fmt (in its header-only mode) and nlohmann/json from a folder that holds their headers.
function(vq_header_only_targets dir)
  add_library(fmt::fmt INTERFACE IMPORTED)
  target_include_directories(fmt::fmt INTERFACE "${dir}")
  target_compile_definitions(fmt::fmt INTERFACE FMT_HEADER_ONLY)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  target_include_directories(nlohmann_json::nlohmann_json INTERFACE "${dir}")
endfunction()

if(VQ_CROSS_CHECK)
  set(stage "${PROJECT_BINARY_DIR}/host-headers")
  file(MAKE_DIRECTORY "${stage}")
  foreach(h fmt nlohmann utf8proc.h x86_64-linux-gnu/curl)
    get_filename_component(name "${h}" NAME)
    if(NOT EXISTS "${stage}/${name}")
      file(CREATE_LINK "/usr/include/${h}" "${stage}/${name}" SYMBOLIC)
    endif()
  endforeach()
  vq_header_only_targets("${stage}")
  add_library(vq_utf8proc INTERFACE)
  target_include_directories(vq_utf8proc INTERFACE "${stage}")
  add_library(CURL::libcurl INTERFACE IMPORTED)
  target_include_directories(CURL::libcurl INTERFACE "${stage}")
  add_library(Threads::Threads INTERFACE IMPORTED)
  # OpenSSL's headers are compiled against only; its configuration header is the host's, which
  # does not change the declarations the platform library uses.
  file(MAKE_DIRECTORY "${stage}/openssl")
  file(GLOB openssl_headers /usr/include/openssl/*.h /usr/include/x86_64-linux-gnu/openssl/*.h)
  foreach(h IN LISTS openssl_headers)
    get_filename_component(name "${h}" NAME)
    if(NOT EXISTS "${stage}/openssl/${name}")
      file(CREATE_LINK "${h}" "${stage}/openssl/${name}" SYMBOLIC)
    endif()
  endforeach()
  add_library(OpenSSL::Crypto INTERFACE IMPORTED)
  target_include_directories(OpenSSL::Crypto INTERFACE "${stage}")
  return()
endif()

if(WIN32)
  if(NOT VQ_WINDOWS_DEPS)
    message(FATAL_ERROR "the Windows build needs VQ_WINDOWS_DEPS, the prefix made by scripts/build-windows-deps "
                        "(scripts/build-windows sets it)")
  endif()
  include(cmake/VqWindowsDeps.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(GTest REQUIRED)
find_package(OpenSSL REQUIRED)
# libcurl: the static, HTTP-only build of scripts/build-linux-deps, which reuses its prefix when
# it is built already. Debian's shared libcurl loads some thirty more libraries at every start of
# every program; VQ_SYSTEM_CURL=ON links it all the same.
option(VQ_SYSTEM_CURL "link Debian's shared libcurl instead of scripts/build-linux-deps' static one" OFF)
if(VQ_SYSTEM_CURL)
  find_package(CURL REQUIRED)
else()
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/build-linux-deps" OUTPUT_VARIABLE curl_prefix
                  RESULT_VARIABLE curl_failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(curl_failed)
    message(FATAL_ERROR "scripts/build-linux-deps failed (-DVQ_SYSTEM_CURL=ON links Debian's libcurl instead)")
  endif()
  find_package(CURL CONFIG REQUIRED PATHS "${curl_prefix}" NO_DEFAULT_PATH)
endif()
find_package(SQLite3 REQUIRED)
find_package(Threads REQUIRED)
find_package(yaml-cpp REQUIRED)
if(VQ_BENCHMARKS)
  find_package(benchmark REQUIRED)
endif()
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(CMARK REQUIRED IMPORTED_TARGET libcmark)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

add_library(vq_utf8proc INTERFACE)
target_link_libraries(vq_utf8proc INTERFACE PkgConfig::UTF8PROC)
