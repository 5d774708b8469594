tests/quorbel_test_main_core_autogen/timestamp: \
  /work/main/tests/CMakeLists.txt \
  /work/main/tests/support/test_main_core.cpp \
  /usr/bin/cmake
