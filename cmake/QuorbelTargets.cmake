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

# How the cases of a test area become CTest tests. By default every case is a test of its own
# (Suite.Case), in a process of its own: `ctest -R` picks single cases and a failure is named by its
# case. Under the sanitizers a process start costs about a second of CPU, more than most cases take
# (the loader relocates the millions of pointers of the instrumented App library), so there an area
# runs as one process (test <area>) or a few that share its cases between them (GoogleTest's own
# sharding: tests <area>.shard<i>of<n>); a failing case fails its process, whose output names the case.
if(QUORBEL_SANITIZE OR QUORBEL_SANITIZE_THREAD)
  set(quorbel_per_case_default OFF)
else()
  set(quorbel_per_case_default ON)
endif()
option(QUORBEL_TEST_PER_CASE "Run every test case in a process of its own (else a few processes per test area)"
       ${quorbel_per_case_default})

# One GoogleTest executable per test area; every case becomes a CTest test named Suite.Case (or, without
# QUORBEL_TEST_PER_CASE, the area runs as SHARDS processes).
# quorbel_add_test_area(<name> DIRS <dirs...> LIBS <libs...> [UI] [SHARDS <n>] [OWN_PROCESS <suites...>])
# OWN_PROCESS names the suites (Suite) and cases (Suite.Case) that need a process in which nothing else
# has run (they test what a process does once, such as registering the fonts); without
# QUORBEL_TEST_PER_CASE each of them runs as a test of its own, <area>.<Suite> or <area>.<Suite.Case>.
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
  if(QUORBEL_TEST_PER_CASE)
    gtest_discover_tests(${name}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      # One variable per property: a list in ENVIRONMENT would be split into property names here.
      PROPERTIES TIMEOUT ${timeout} LABELS ${labels}
                 ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
                 ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    return()
  endif()
  if(NOT AREA_SHARDS)
    set(AREA_SHARDS 1)
  endif()
  # A shard holds many cases: its time-out is that of the whole area.
  set(shard_timeout 1800)
  set(others)
  foreach(item IN LISTS AREA_OWN_PROCESS)
    # A suite (Suite) or one case (Suite.Case).
    string(REPLACE "." ";" parts "${item}")
    list(GET parts 0 suite)
    if(item STREQUAL suite)
      set(patterns ${suite}.* */${suite}.*)
    else()
      set(patterns ${item})
    endif()
    # A suite whose files this build leaves out (the ThreadSanitizer build) has nothing to run.
    set(found FALSE)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} defining REGEX "^TEST(_F|_P)?\\(${suite},")
      if(defining)
        set(found TRUE)
        break()
      endif()
    endforeach()
    if(NOT found)
      continue()
    endif()
    list(JOIN patterns ":" own)
    add_test(NAME ${name}.${item} COMMAND ${name} --gtest_filter=${own})
    set_tests_properties(${name}.${item} PROPERTIES TIMEOUT ${shard_timeout} LABELS ${labels}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
    list(APPEND others ${patterns})
  endforeach()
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
    set_tests_properties(${test} PROPERTIES TIMEOUT ${shard_timeout} LABELS ${labels}
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${AREA_SHARDS};GTEST_SHARD_INDEX=${shard}"
      ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()
