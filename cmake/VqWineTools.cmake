# Where Wine is and which prefix it runs in, for everything that runs Windows programs in a
# Linux build (the test programs, the platform check). Debian's wine64 package keeps its loader
# in /usr/lib/wine. The prefix is kept outside the clone, since its first start makes 0.7 GB.
include_guard(GLOBAL)
find_program(VQ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH
             DOC "Wine loader that runs the Windows programs")
find_program(VQ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(VQ_WINEPREFIX "/var/cache/vq-wineprefix" CACHE PATH "Wine prefix for running the Windows programs")
