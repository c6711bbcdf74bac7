# Cross toolchain for the stub: mingw-w64, 32-bit x86 Windows (PE32, i686).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PARVOK_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
