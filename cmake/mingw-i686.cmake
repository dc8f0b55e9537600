# The Windows product: a 32-bit DLL, like the host modeller.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RIGLOFT_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
