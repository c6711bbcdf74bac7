# The stub sfx.exe, cross-built with mingw-w64 i686 as an external project of the host build,
# so that one `cmake --build` makes the host engine, the tools, the tests and the stub.
#
# The sub-build (cmake/stub/CMakeLists.txt) compiles the engine sources (startup/ extract/
# decode/ ui/), the generated catalogue sources of this build (PARVOK_GENERATED_SOURCES) and
# the Win32 backend (platform/win32/). Its result:
#   PARVOK_STUB_EXE                the stub's path, also written to <build>/stub_path.txt
#   target parvok_stub             builds it, checks its imports and prints its size in bytes
include(ExternalProject)

option(PARVOK_BUILD_STUB "Cross-build sfx.exe with mingw-w64 i686 as part of this build" ON)
if(NOT PARVOK_BUILD_STUB)
  return()
endif()

find_program(PARVOK_MINGW_CXX i686-w64-mingw32-g++)
find_program(PARVOK_MINGW_OBJDUMP i686-w64-mingw32-objdump)
if(NOT PARVOK_MINGW_CXX OR NOT PARVOK_MINGW_OBJDUMP)
  message(WARNING "i686-w64-mingw32-g++ or -objdump not found: sfx.exe is not built")
  return()
endif()

set(PARVOK_STUB_BINARY_DIR ${CMAKE_BINARY_DIR}/stub)
set(PARVOK_STUB_EXE ${PARVOK_STUB_BINARY_DIR}/sfx.exe)
file(WRITE ${CMAKE_BINARY_DIR}/stub_path.txt "${PARVOK_STUB_EXE}\n")

# The list travels through the cache with its own separator, so that it stays one list.
string(REPLACE ";" "|" PARVOK_STUB_GENERATED "${PARVOK_GENERATED_SOURCES}")

ExternalProject_Add(parvok_stub
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/stub
  BINARY_DIR ${PARVOK_STUB_BINARY_DIR}
  LIST_SEPARATOR |
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
    -DPARVOK_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    -DPARVOK_GENERATED_SOURCES=${PARVOK_STUB_GENERATED}
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${PARVOK_STUB_EXE})

# The generated sources must exist before the sub-build compiles them. resources.cmake names
# its generator target in PARVOK_GENERATOR_TARGET; without that name, the host engine (which
# compiles the same generated sources) is built first instead.
if(PARVOK_GENERATED_SOURCES)
  if(DEFINED PARVOK_GENERATOR_TARGET AND TARGET ${PARVOK_GENERATOR_TARGET})
    add_dependencies(parvok_stub ${PARVOK_GENERATOR_TARGET})
  else()
    add_dependencies(parvok_stub parvok_engine)
  endif()
endif()

# Every build checks the stub's imports and reports its size, whether or not it was linked
# again. A stub that imports more than the system DLLs is removed and fails the build.
ExternalProject_Add_Step(parvok_stub report
  COMMAND ${CMAKE_COMMAND} -DSTUB=${PARVOK_STUB_EXE} -DOBJDUMP=${PARVOK_MINGW_OBJDUMP}
          -P ${CMAKE_SOURCE_DIR}/cmake/stub/report.cmake
  DEPENDEES build
  ALWAYS TRUE)
