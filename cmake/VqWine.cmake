# Running the Windows test programs under Wine: ctest starts each through Wine (Debian's wine64
# keeps its loader in /usr/lib/wine), in a Wine prefix kept outside the clone, since its first
# start makes 0.7 GB. Included after enable_testing() in a Windows build; does nothing without Wine.
find_program(VQ_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
find_program(VQ_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
set(VQ_WINEPREFIX "/var/cache/vq-wineprefix" CACHE PATH "Wine prefix for running the Windows programs")
if(NOT VQ_WINE OR NOT VQ_WINESERVER)
  return()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;WINEPREFIX=${VQ_WINEPREFIX};WINEDEBUG=-all;${VQ_WINE}")

# Wine's server outlives the programs it runs, and one holding ctest's pipes would keep ctest
# waiting: it is started first, with its output sent nowhere, and exits a minute after the last
# program. Every suite requires this fixture.
add_test(NAME emulator_start
         COMMAND sh -c "exec </dev/null >/dev/null 2>&1; '${VQ_WINESERVER}' -p60 && '${VQ_WINE}' wineboot")
set_tests_properties(emulator_start PROPERTIES FIXTURES_SETUP emulator
                                               ENVIRONMENT "WINEPREFIX=${VQ_WINEPREFIX};WINEDEBUG=-all")
