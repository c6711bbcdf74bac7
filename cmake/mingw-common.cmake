# The part of the two mingw-w64 cross toolchains (cmake/mingw-i686.cmake, cmake/mingw-x86_64.cmake)
# that does not depend on the target: PARVOK_MINGW_PREFIX names the compiler triplet.
set(CMAKE_SYSTEM_NAME Windows)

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
