# Third-party libraries of the Windows programs: static mingw-w64 builds that
# scripts/build-windows-deps made from Debian's source packages in the prefix VQ_WINDOWS_DEPS.
# The targets carry the names the Linux build gets from its packages, so the areas link the same
# names on both systems.
if(NOT EXISTS "${VQ_WINDOWS_DEPS}/.vq-key")
  message(FATAL_ERROR "VQ_WINDOWS_DEPS=${VQ_WINDOWS_DEPS} is not a prefix made by scripts/build-windows-deps")
endif()
set(deps "${VQ_WINDOWS_DEPS}")

# Only static libraries are there, and the programs must run without any DLL beside them.
add_link_options(-static)

find_package(Threads REQUIRED)
foreach(package CURL GTest yaml-cpp re2 cmark benchmark)
  find_package(${package} CONFIG REQUIRED PATHS "${deps}" NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
endforeach()

# Header-only libraries: their own headers were copied into the prefix.
vq_header_only_targets("${deps}/include")
add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
target_include_directories(PkgConfig::HTTPLIB INTERFACE "${deps}/include")
target_link_libraries(PkgConfig::HTTPLIB INTERFACE ws2_32)

# Libraries installed without a CMake package of their own.
add_library(vq_utf8proc STATIC IMPORTED)
set_target_properties(vq_utf8proc PROPERTIES IMPORTED_LOCATION "${deps}/lib/libutf8proc.a")
target_include_directories(vq_utf8proc INTERFACE "${deps}/include")
target_compile_definitions(vq_utf8proc INTERFACE UTF8PROC_STATIC)
add_library(SQLite::SQLite3 STATIC IMPORTED)
set_target_properties(SQLite::SQLite3 PROPERTIES IMPORTED_LOCATION "${deps}/lib/libsqlite3.a")
target_include_directories(SQLite::SQLite3 INTERFACE "${deps}/include")

# cmark's short names (NODE_*, BLOCK_QUOTE, ...) clash with windows.h; its static library needs
# CMARK_STATIC_DEFINE, which its package does not pass on.
add_library(PkgConfig::CMARK INTERFACE IMPORTED)
target_link_libraries(PkgConfig::CMARK INTERFACE cmark::cmark_static)
target_compile_definitions(PkgConfig::CMARK INTERFACE CMARK_NO_SHORT_NAMES CMARK_STATIC_DEFINE)
add_library(PkgConfig::RE2 INTERFACE IMPORTED)
target_link_libraries(PkgConfig::RE2 INTERFACE re2::re2)

# libcrypto alone (the release signature); what it calls in Windows comes with it.
add_library(OpenSSL::Crypto STATIC IMPORTED)
set_target_properties(OpenSSL::Crypto PROPERTIES IMPORTED_LOCATION "${deps}/lib/libcrypto.a")
target_include_directories(OpenSSL::Crypto INTERFACE "${deps}/include")
target_link_libraries(OpenSSL::Crypto INTERFACE ws2_32 crypt32 bcrypt advapi32 user32)
