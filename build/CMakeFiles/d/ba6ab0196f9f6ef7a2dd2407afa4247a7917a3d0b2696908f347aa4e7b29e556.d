tests/foundation_tests_autogen/timestamp: \
  /work/main/tests/CMakeLists.txt \
  /work/main/tests/foundation/async/future_test.cpp \
  /usr/bin/cmake
