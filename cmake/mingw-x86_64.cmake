# Cross toolchain for the stub's 64-bit test twin: mingw-w64, x86-64 Windows (PE32+). The twin
# runs under wine64 on machines that cannot execute 32-bit code; the product stays PE32.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PARVOK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PARVOK_MINGW_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${PARVOK_MINGW_PREFIX}-g++)
set(CMAKE_OBJDUMP ${PARVOK_MINGW_PREFIX}-objdump)
set(CMAKE_RC_COMPILER ${PARVOK_MINGW_PREFIX}-windres)

# Headers and libraries come from the cross root only; programs (the compiler) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${PARVOK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
