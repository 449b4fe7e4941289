# vq_area(<name> [DEPS <targets>...])
#
# Declares the static library vq_<name> from the .cpp files of the calling folder. Files follow
# a naming rule, so adding a module needs no edit here:
#   foo.cpp        part of the library
#   foo_test.cpp   GoogleTest cases, linked into <name>_tests and run by ctest
#   foo_bench.cpp  a Google Benchmark program bench_foo (prints figures, never asserts time)
#   foo_fuzz.cpp   a libFuzzer target fuzz_foo, built when VQ_FUZZ is on
# Platform twins live in posix/ and win32/ below the folder; the one for the target is added.
function(vq_area name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  set(lib_sources "")
  set(test_sources "")
  set(bench_sources "")
  set(fuzz_sources "")
  foreach(f IN LISTS all)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${f})
    elseif(f MATCHES "_bench\\.cpp$")
      list(APPEND bench_sources ${f})
    elseif(f MATCHES "_fuzz\\.cpp$")
      list(APPEND fuzz_sources ${f})
    else()
      list(APPEND lib_sources ${f})
    endif()
  endforeach()
  if(WIN32)
    file(GLOB twin CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/win32/*.cpp")
  else()
    file(GLOB twin CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/posix/*.cpp")
  endif()
  list(FILTER twin EXCLUDE REGEX "_test\\.cpp$")
  list(APPEND lib_sources ${twin})

  add_library(vq_${name} STATIC ${lib_sources})
  target_include_directories(vq_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(vq_${name} PUBLIC ${ARG_DEPS})
  # For vq_check_area_deps (VqAreaDeps.cmake).
  set_property(GLOBAL APPEND PROPERTY VQ_AREAS_DECLARED ${name})
  set_property(GLOBAL PROPERTY VQ_AREA_DIR_${name} "${CMAKE_CURRENT_SOURCE_DIR}")
  set_property(GLOBAL PROPERTY VQ_AREA_DEPS_${name} ${ARG_DEPS})
  set_property(GLOBAL PROPERTY VQ_AREA_TEST_DEPS_${name} ${ARG_TEST_DEPS})

  if(NOT VQ_TESTS)
    return()
  endif()

  if(NOT WIN32)
    file(GLOB twin_tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/posix/*_test.cpp")
    list(APPEND test_sources ${twin_tests})
  endif()
  if(WIN32 AND "vq_testserver" IN_LIST ARG_TEST_DEPS)
    # These suites start tomekeep-server, which runs on Linux only.
    set(test_sources "")
  endif()
  if(test_sources)
    add_executable(${name}_tests ${test_sources})
    target_link_libraries(${name}_tests PRIVATE vq_${name} vq_testsupport ${ARG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main)
    if(CMAKE_CROSSCOMPILING)
      # Each start under the emulator (Wine) is costly: one ctest test per suite program.
      add_test(NAME ${name}_tests COMMAND ${name}_tests)
      set_tests_properties(${name}_tests PROPERTIES FIXTURES_REQUIRED emulator
                                                    ENVIRONMENT "VQ_BUILD_DIR=${PROJECT_BINARY_DIR}")
    else()
      gtest_discover_tests(${name}_tests DISCOVERY_MODE PRE_TEST
                           PROPERTIES ENVIRONMENT "VQ_BUILD_DIR=${PROJECT_BINARY_DIR}")
    endif()
  endif()
  if(VQ_BENCHMARKS)
    foreach(f IN LISTS bench_sources)
      get_filename_component(stem ${f} NAME_WE)
      string(REGEX REPLACE "_bench$" "" stem ${stem})
      add_executable(bench_${stem} ${f})
      target_link_libraries(bench_${stem} PRIVATE vq_${name} vq_testsupport ${ARG_TEST_DEPS}
                            benchmark::benchmark)
    endforeach()
  endif()
  if(VQ_FUZZ)
    foreach(f IN LISTS fuzz_sources)
      get_filename_component(stem ${f} NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" stem ${stem})
      add_executable(fuzz_${stem} ${f})
      target_link_libraries(fuzz_${stem} PRIVATE vq_${name})
      target_link_options(fuzz_${stem} PRIVATE -fsanitize=fuzzer)
    endforeach()
  endif()
endfunction()
