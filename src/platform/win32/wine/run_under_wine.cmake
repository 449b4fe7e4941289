# cmake -DWINE=<loader> -DWINEPREFIX=<dir> -DPROGRAM=<exe> -DLOG=<file> [-DWINESERVER=<server>]
#       -P run_under_wine.cmake
#
# Runs PROGRAM under Wine with everything it and Wine print going to LOG, so that Wine's own
# chatter stays out of the build output; prints the program's last line, or the whole log when
# it fails. With WINESERVER, the prefix's running server is stopped first: the suites leave one
# running for a minute, started without a display, and a program that joins it cannot make a
# window.
if(NOT WINE)
  message(STATUS "Win32 platform check skipped: Wine is not installed")
  return()
endif()
file(MAKE_DIRECTORY "${WINEPREFIX}")
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
if(WINESERVER)
  execute_process(COMMAND "${WINESERVER}" -k OUTPUT_QUIET ERROR_QUIET)
  execute_process(COMMAND "${WINESERVER}" -w OUTPUT_QUIET ERROR_QUIET)
endif()
execute_process(COMMAND "${WINE}" "${PROGRAM}" RESULT_VARIABLE result OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}"
                INPUT_FILE /dev/null)
file(STRINGS "${LOG}" lines)
if(NOT result EQUAL 0)
  list(JOIN lines "\n" text)
  message(FATAL_ERROR "${text}\n${PROGRAM} under Wine failed (${result}); the log is ${LOG}")
endif()
list(POP_BACK lines last)
message(STATUS "${last}")
