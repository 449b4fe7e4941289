# cmake -DWINE=<loader> -DWINEPREFIX=<dir> -DPROGRAM=<exe> -DLOG=<file> -P run_under_wine.cmake
#
# Runs PROGRAM under Wine with everything it and Wine print going to LOG, so that Wine's own
# chatter stays out of the build output; prints the program's last line, or the whole log when
# it fails.
if(NOT WINE)
  message(STATUS "Win32 platform check skipped: Wine is not installed")
  return()
endif()
file(MAKE_DIRECTORY "${WINEPREFIX}")
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} "-all")
execute_process(COMMAND "${WINE}" "${PROGRAM}" RESULT_VARIABLE result OUTPUT_FILE "${LOG}" ERROR_FILE "${LOG}"
                INPUT_FILE /dev/null)
file(STRINGS "${LOG}" lines)
if(NOT result EQUAL 0)
  list(JOIN lines "\n" text)
  message(FATAL_ERROR "${text}\n${PROGRAM} under Wine failed (${result}); the log is ${LOG}")
endif()
list(POP_BACK lines last)
message(STATUS "${last}")
