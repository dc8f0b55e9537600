# The Windows product: a 32-bit DLL, like the host modeller.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(RIGLOFT_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Doubles in SSE2 registers, rounded to 64 bits at every step as on x86-64:
# the x87 unit's 80-bit intermediates rounded key times one tick differently
# (frame/60 s in ticks), so the 32-bit files differed from every other build.
# Every processor Windows still runs on has SSE2.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
