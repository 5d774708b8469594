# Additional clean files
cmake_minimum_required(VERSION 3.16)

if("${CONFIG}" STREQUAL "" OR "${CONFIG}" STREQUAL "Debug")
  file(REMOVE_RECURSE
  "foundation/CMakeFiles/quorbel_foundation_autogen.dir/AutogenUsed.txt"
  "foundation/CMakeFiles/quorbel_foundation_autogen.dir/ParseCache.txt"
  "foundation/quorbel_foundation_autogen"
  "product/CMakeFiles/quorbel_app_autogen.dir/AutogenUsed.txt"
  "product/CMakeFiles/quorbel_app_autogen.dir/ParseCache.txt"
  "product/quorbel_app_autogen"
  "tests/CMakeFiles/foundation_tests_autogen.dir/AutogenUsed.txt"
  "tests/CMakeFiles/foundation_tests_autogen.dir/ParseCache.txt"
  "tests/CMakeFiles/quorbel_test_main_core_autogen.dir/AutogenUsed.txt"
  "tests/CMakeFiles/quorbel_test_main_core_autogen.dir/ParseCache.txt"
  "tests/CMakeFiles/quorbel_test_main_ui_autogen.dir/AutogenUsed.txt"
  "tests/CMakeFiles/quorbel_test_main_ui_autogen.dir/ParseCache.txt"
  "tests/CMakeFiles/quorbel_test_support_autogen.dir/AutogenUsed.txt"
  "tests/CMakeFiles/quorbel_test_support_autogen.dir/ParseCache.txt"
  "tests/foundation_tests_autogen"
  "tests/quorbel_test_main_core_autogen"
  "tests/quorbel_test_main_ui_autogen"
  "tests/quorbel_test_support_autogen"
  )
endif()
