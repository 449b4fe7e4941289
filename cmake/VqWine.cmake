# Running the Windows test programs under Wine: ctest starts each through Wine, in the prefix of
# VqWineTools. Included after enable_testing() in a Windows build; does nothing without Wine.
include(${CMAKE_CURRENT_LIST_DIR}/VqWineTools.cmake)
if(NOT VQ_WINE OR NOT VQ_WINESERVER)
  return()
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_COMMAND};-E;env;WINEPREFIX=${VQ_WINEPREFIX};WINEDEBUG=-all;${VQ_WINE}")

# Wine's server outlives the programs it runs, and one holding ctest's pipes would keep ctest
# waiting: it is started first, with its output sent nowhere, and exits a minute after the last
# program. One still running from an earlier run (which refuses a second start) serves as well.
# Every suite requires this fixture.
add_test(NAME emulator_start
         COMMAND sh -c "exec </dev/null >/dev/null 2>&1; '${VQ_WINESERVER}' -p60; '${VQ_WINE}' wineboot")
set_tests_properties(emulator_start PROPERTIES FIXTURES_SETUP emulator
                                               ENVIRONMENT "WINEPREFIX=${VQ_WINEPREFIX};WINEDEBUG=-all")
