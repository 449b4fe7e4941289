# Checks that each area's DEPS and TEST_DEPS (see VqArea.cmake) say what the area really uses.
#
# vq_check_area_deps(), called once every area is declared, fails the configure step when
#   - a vq_* name in a DEPS or TEST_DEPS list is not a target (a misspelled or missing area would
#     otherwise pass silently as a linker flag), or
#   - a file of an area includes a header of an area that the lists do not name (below).
# It also writes the lists to area_deps.cmake in the build folder, for the test "area_includes",
# which runs the include check again so that an include added after configuring fails the suite.
#
# The include rule: every `#include "<area>/..."` in an area's folder (and the folders below it)
# names the area itself or one of its DEPS; _test and _bench files may also name their
# TEST_DEPS and testsupport. An area names each area it includes directly, even one it would
# reach through another's DEPS: the list then says what the area's own code uses, and dropping a
# dependency from one area can never quietly break another. Library files never include
# testsupport, so test helpers stay in src/testsupport.
#
# Run alone: cmake -DAREAS=<build>/area_deps.cmake -P cmake/VqAreaDeps.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# Fails with every include in the areas of `areas_file` that its area does not declare.
function(vq_check_area_includes areas_file)
  include("${areas_file}")
  set(problems "")
  foreach(area IN LISTS VQ_CHECKED_AREAS)
    set(dir "${VQ_AREA_DIR_${area}}")
    file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.cpp")
    list(FILTER files EXCLUDE REGEX "/testdata/")
    foreach(f IN LISTS files)
      set(allowed vq_${area} ${VQ_AREA_DEPS_${area}})
      set(lists "DEPS")
      if(f MATCHES "_(test|bench)\\.cpp$")
        list(APPEND allowed ${VQ_AREA_TEST_DEPS_${area}} vq_testsupport)
        set(lists "DEPS or TEST_DEPS")
      endif()
      file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"[a-z0-9_]+/")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([a-z0-9_]+/[^\"]*)\".*" "\\1" header "${line}")
        string(REGEX REPLACE "/.*" "" used "${header}")
        if(NOT IS_DIRECTORY "${VQ_SOURCE_ROOT}/src/${used}" AND NOT used STREQUAL "server")
          continue()  # not one of ours
        endif()
        if(NOT vq_${used} IN_LIST allowed)
          file(RELATIVE_PATH rel "${VQ_SOURCE_ROOT}" "${f}")
          list(APPEND problems "  ${rel} includes \"${header}\", but vq_${area} has no vq_${used} in its ${lists}")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Areas include headers of areas they do not declare:\n${text}")
  endif()
endfunction()

function(vq_check_area_deps)
  get_property(areas GLOBAL PROPERTY VQ_AREAS_DECLARED)
  set(problems "")
  set(out "set(VQ_SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\")\nset(VQ_CHECKED_AREAS ${areas})\n")
  foreach(area IN LISTS areas)
    get_property(dir GLOBAL PROPERTY VQ_AREA_DIR_${area})
    get_property(deps GLOBAL PROPERTY VQ_AREA_DEPS_${area})
    get_property(test_deps GLOBAL PROPERTY VQ_AREA_TEST_DEPS_${area})
    foreach(dep IN LISTS deps test_deps)
      if(NOT dep MATCHES "^vq_" OR TARGET ${dep})
        continue()
      endif()
      # The cross check builds only some areas: an area it leaves out is no error.
      string(REGEX REPLACE "^vq_" "" dep_area "${dep}")
      if(VQ_CROSS_CHECK AND IS_DIRECTORY "${PROJECT_SOURCE_DIR}/src/${dep_area}")
        continue()
      endif()
      # Nor is a test dependency in a build without tests, or the service's fixture on Windows,
      # where the suites that start the service are left out.
      if(dep IN_LIST test_deps AND (NOT VQ_TESTS OR (WIN32 AND dep STREQUAL "vq_testserver")))
        continue()
      endif()
      list(APPEND problems "  vq_${area} names ${dep}, which is no target")
    endforeach()
    string(APPEND out "set(VQ_AREA_DIR_${area} \"${dir}\")\n" "set(VQ_AREA_DEPS_${area} ${deps})\n"
           "set(VQ_AREA_TEST_DEPS_${area} ${test_deps})\n")
  endforeach()
  if(problems)
    list(JOIN problems "\n" text)
    message(FATAL_ERROR "Unknown areas in DEPS or TEST_DEPS:\n${text}")
  endif()
  set(areas_file "${PROJECT_BINARY_DIR}/area_deps.cmake")
  file(WRITE "${areas_file}" "${out}")
  vq_check_area_includes("${areas_file}")
  if(NOT VQ_CROSS_CHECK)
    add_test(NAME area_includes COMMAND ${CMAKE_COMMAND} -DAREAS=${areas_file} -P
                                        "${PROJECT_SOURCE_DIR}/cmake/VqAreaDeps.cmake")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  vq_check_area_includes("${AREAS}")
endif()
