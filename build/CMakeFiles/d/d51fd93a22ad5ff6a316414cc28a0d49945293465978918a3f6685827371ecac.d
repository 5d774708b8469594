tests/quorbel_test_support_autogen/timestamp: \
  /work/main/tests/CMakeLists.txt \
  /work/main/tests/support/async_test_support.cpp \
  /work/main/tests/support/async_test_support.h \
  /usr/bin/cmake
