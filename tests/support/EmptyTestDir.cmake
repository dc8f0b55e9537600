# Starts a ctest run with an empty folder for the tests' files:
#   cmake -DDIR=FOLDER -P EmptyTestDir.cmake
# Run by ctest before any test (tests/CMakeLists.txt).
if(NOT DIR)
  message(FATAL_ERROR "EmptyTestDir.cmake: DIR is not set")
endif()
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
