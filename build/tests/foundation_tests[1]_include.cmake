if(EXISTS "/work/main/build/tests/foundation_tests")
  if(NOT EXISTS "/work/main/build/tests/foundation_tests[1]_tests.cmake" OR
     NOT "/work/main/build/tests/foundation_tests[1]_tests.cmake" IS_NEWER_THAN "/work/main/build/tests/foundation_tests" OR
     NOT "/work/main/build/tests/foundation_tests[1]_tests.cmake" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}")
    include("/usr/share/cmake-3.25/Modules/GoogleTestAddTests.cmake")
    gtest_discover_tests_impl(
      TEST_EXECUTABLE [==[/work/main/build/tests/foundation_tests]==]
      TEST_EXECUTOR [==[]==]
      TEST_WORKING_DIR [==[/work/main/build/tests]==]
      TEST_EXTRA_ARGS [==[]==]
      TEST_PROPERTIES [==[TIMEOUT;120;LABELS;core;ENVIRONMENT;QT_QPA_PLATFORM=offscreen;QUORBEL_SOURCE_DIR=/work/main]==]
      TEST_PREFIX [==[]==]
      TEST_SUFFIX [==[]==]
      TEST_FILTER [==[]==]
      NO_PRETTY_TYPES [==[FALSE]==]
      NO_PRETTY_VALUES [==[FALSE]==]
      TEST_LIST [==[foundation_tests_TESTS]==]
      CTEST_FILE [==[/work/main/build/tests/foundation_tests[1]_tests.cmake]==]
      TEST_DISCOVERY_TIMEOUT [==[60]==]
      TEST_XML_OUTPUT_DIR [==[]==]
    )
  endif()
  include("/work/main/build/tests/foundation_tests[1]_tests.cmake")
else()
  add_test(foundation_tests_NOT_BUILT foundation_tests_NOT_BUILT)
endif()
