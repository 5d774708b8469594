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

# One GoogleTest executable per test area; every case becomes a CTest test named Suite.Case.
# quorbel_add_test_area(<name> DIRS <dirs...> LIBS <libs...> [UI])
function(quorbel_add_test_area name)
  cmake_parse_arguments(AREA "UI" "" "DIRS;LIBS" ${ARGN})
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
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    # One variable per property: a list in ENVIRONMENT would be split into property names here.
    PROPERTIES TIMEOUT ${timeout} LABELS ${labels}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
               ENVIRONMENT_MODIFICATION "QUORBEL_SOURCE_DIR=set:${PROJECT_SOURCE_DIR}")
endfunction()
