# Warnings that our own code must compile clean of. Developers and CI build with warnings as errors
# (QUORBEL_WARNINGS_AS_ERRORS, on by default); the learner's build (scripts/run) turns that off, so a
# newer compiler's new warning is shown but never stops it.
function(quorbel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(QUORBEL_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror
      -Wno-error=deprecated-declarations
      # g++ 12 reports false -Wrestrict positives inside std::string at -O3.
      $<$<CXX_COMPILER_ID:GNU>:-Wno-error=restrict>)
  endif()
endfunction()

# Collects the sources of a folder tree; new files are picked up at the next build.
function(quorbel_collect_sources out_var)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp
      ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND result ${found})
  endforeach()
  quorbel_thread_sanitizer_filter(result)
  set(${out_var} ${result} PARENT_SCOPE)
endfunction()

# How the cases of a test area become CTest tests (QUORBEL_TEST_PROCESSES):
# - suite (the default): every suite is a test of its own, <area>.<Suite>, whose cases run in one
#   process. `ctest -R <Suite>` picks a suite; a failing case fails its suite's test, whose output
#   names the case. A process start (loading the App library, making the application object) costs
#   more than most cases take, so a process per case would double the CPU time of the test run.
# - case: every case is a test of its own (Suite.Case), in a process of its own.
# - area (the default under the sanitizers, where a process start costs about a second of CPU: the
#   loader relocates the millions of pointers of the instrumented App library): an area runs as one
#   process (test <area>) or a few that share its cases between them (GoogleTest's own sharding:
#   tests <area>.shard<i>of<n>).
if(QUORBEL_SANITIZE OR QUORBEL_SANITIZE_THREAD)
  set(quorbel_test_processes_default area)
else()
  set(quorbel_test_processes_default suite)
endif()
set(QUORBEL_TEST_PROCESSES ${quorbel_test_processes_default} CACHE STRING
    "Processes the cases of a test area run in: one per suite, one per case, or a few per area")
set_property(CACHE QUORBEL_TEST_PROCESSES PROPERTY STRINGS suite case area)
if(NOT QUORBEL_TEST_PROCESSES MATCHES "^(suite|case|area)$")
  message(FATAL_ERROR "QUORBEL_TEST_PROCESSES is suite, case or area, not \"${QUORBEL_TEST_PROCESSES}\"")
endif()

# One GoogleTest executable per test area, whose cases become CTest tests as QUORBEL_TEST_PROCESSES says.
# quorbel_add_test_area(<name> DIRS <dirs...> LIBS <libs...> [UI] [SHARDS <n>] [OWN_PROCESS <suites...>])
# SHARDS is the number of processes of the area where an area shares its processes. OWN_PROCESS names
# the suites (Suite) and cases (Suite.Case) that need a process in which nothing else has run (they
# test what a process does once, such as registering the fonts); each of them runs as a test of its
# own, <area>.<Suite> or <area>.<Suite.Case>.
function(quorbel_add_test_area name)
  cmake_parse_arguments(AREA "UI" "SHARDS" "DIRS;LIBS;OWN_PROCESS" ${ARGN})
  quorbel_collect_sources(sources ${AREA_DIRS})
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  quorbel_warnings(${name})
  target_link_libraries(${name} PRIVATE quorbel_test_support ${AREA_LIBS} GTest::gmock GTest::gtest)
  if(AREA_UI)
    set(labels ui)
  else()
    set(labels core)
  endif()
  # Under ThreadSanitizer a case runs several times slower (decoding real speech takes minutes).
  if(QUORBEL_SANITIZE_THREAD)
    set(timeout 600)
  else()
    set(timeout 120)
  endif()
  if(QUORBEL_TEST_PROCESSES STREQUAL "case")
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      # One variable per property: a list in ENVIRONMENT would be split into property names here.
      PROPERTIES TIMEOUT ${timeout} LABELS ${labels}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    return()
  endif()
  # A test that runs many cases has the time-out of many.
  set(many_timeout 1800)
  # The suites the sources define (at the start of a line, as the code is formatted), in order.
  set(suites)
  foreach(source IN LISTS sources)
    file(STRINGS ${source} defining REGEX "^TEST(_F|_P)?\\([A-Za-z0-9_]+,")
    foreach(line IN LISTS defining)
      string(REGEX REPLACE "^TEST(_F|_P)?\\(([A-Za-z0-9_]+),.*" "\\2" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES suites)
  # GoogleTest names the cases of a value-parameterized suite <instantiation>/<Suite>.<Case>/<n>.
  set(others)
  set(own_cases)
  foreach(item IN LISTS AREA_OWN_PROCESS)
    # A suite (Suite) or one case (Suite.Case).
    string(REPLACE "." ";" parts "${item}")
    list(GET parts 0 suite)
    if(item STREQUAL suite)
      set(patterns ${suite}.* */${suite}.*)
    else()
      set(patterns ${item})
      list(APPEND own_cases ${item})
    endif()
    # A suite whose files this build leaves out (the ThreadSanitizer build) has nothing to run.
    if(NOT suite IN_LIST suites)
      continue()
    endif()
    if(item STREQUAL suite)
      list(REMOVE_ITEM suites ${suite})
    endif()
    list(JOIN patterns ":" own)
    add_test(NAME ${name}.${item} COMMAND ${name} --gtest_filter=${own})
    set_tests_properties(${name}.${item} PROPERTIES TIMEOUT ${many_timeout} LABELS ${labels}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    list(APPEND others ${patterns})
  endforeach()
  if(QUORBEL_TEST_PROCESSES STREQUAL "suite")
    foreach(suite IN LISTS suites)
      set(filter ${suite}.*:*/${suite}.*)
      set(apart ${own_cases})
      list(FILTER apart INCLUDE REGEX "^${suite}\\.")
      if(apart)
        list(JOIN apart ":" apart)
        string(APPEND filter -${apart})
      endif()
      add_test(NAME ${name}.${suite} COMMAND ${name} --gtest_filter=${filter})
      set_tests_properties(${name}.${suite} PROPERTIES TIMEOUT ${many_timeout} LABELS ${labels}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
        ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
      list(APPEND others ${suite}.* */${suite}.*)
    endforeach()
    # The cases of no suite above (a suite added since CMake last ran, or written in another form).
    list(JOIN others ":" others)
    add_test(NAME ${name}.others COMMAND ${name} --gtest_filter=-${others})
    set_tests_properties(${name}.others PROPERTIES TIMEOUT ${many_timeout} LABELS ${labels}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    return()
  endif()
  if(NOT AREA_SHARDS)
    set(AREA_SHARDS 1)
  endif()
  set(filter)
  if(others)
    list(JOIN others ":" others)
    set(filter --gtest_filter=-${others})
  endif()
  math(EXPR last "${AREA_SHARDS} - 1")
  foreach(shard RANGE ${last})
    math(EXPR number "${shard} + 1")
    if(AREA_SHARDS EQUAL 1)
      set(test ${name})
    else()
      set(test ${name}.shard${number}of${AREA_SHARDS})
    endif()
    add_test(NAME ${test} COMMAND ${name} ${filter})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${many_timeout} LABELS ${labels}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${AREA_SHARDS};GTEST_SHARD_INDEX=${shard}"
      ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
