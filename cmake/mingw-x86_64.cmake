# Cross toolchain for the stub's 64-bit test twin: mingw-w64, x86-64 Windows (PE32+). The twin
# runs under wine64 on machines that cannot execute 32-bit code; the product stays PE32.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(PARVOK_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
