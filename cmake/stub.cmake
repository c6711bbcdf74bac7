# The stub sfx.exe, cross-built with mingw-w64 i686 as an external project of the host build,
# so that one `cmake --build` makes the host engine, the tools, the tests and the stub; and its
# 64-bit test twin sfx64.exe from the same sources with mingw-w64 x86_64, which runs under
# wine64 on machines that cannot execute 32-bit code. The product is sfx.exe alone.
#
# Each sub-build (cmake/stub/CMakeLists.txt) compiles the engine sources (base/ startup/ extract/
# decode/ ui/), the generated catalogue sources of this build (PARVOK_GENERATED_SOURCES), the
# Win32 backend (platform/win32/) and the resource script resources/stub.rc with the icon
# generated into PARVOK_GENERATED_DIR. Results:
#   target parvok_stub     <build>/stub/sfx.exe, path also in <build>/stub_path.txt
#   target parvok_stub64   <build>/stub64/sfx64.exe, path also in <build>/stub64_path.txt
# Each build checks the stub's imports and prints its size in bytes.
include(ExternalProject)

option(PARVOK_BUILD_STUB "Cross-build sfx.exe (and its twin sfx64.exe) with mingw-w64 as part of this build" ON)
if(NOT PARVOK_BUILD_STUB)
  return()
endif()

# The list travels through the cache with its own separator, so that it stays one list.
string(REPLACE ";" "|" PARVOK_STUB_GENERATED "${PARVOK_GENERATED_SOURCES}")

# parvok_add_stub(TARGET NAME MINGW_PREFIX TOOLCHAIN BINARY_DIR PATH_FILE)
function(parvok_add_stub target name prefix toolchain binary_dir path_file)
  find_program(PARVOK_MINGW_CXX_${prefix} ${prefix}-g++)
  find_program(PARVOK_MINGW_OBJDUMP_${prefix} ${prefix}-objdump)
  if(NOT PARVOK_MINGW_CXX_${prefix} OR NOT PARVOK_MINGW_OBJDUMP_${prefix})
    message(WARNING "${prefix}-g++ or -objdump not found: ${name}.exe is not built")
    file(REMOVE ${CMAKE_BINARY_DIR}/${path_file})
    return()
  endif()
  set(exe ${binary_dir}/${name}.exe)
  file(WRITE ${CMAKE_BINARY_DIR}/${path_file} "${exe}\n")

  ExternalProject_Add(${target}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/stub
    BINARY_DIR ${binary_dir}
    LIST_SEPARATOR |
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${toolchain}
      -DPARVOK_SOURCE_DIR=${CMAKE_SOURCE_DIR}
      -DPARVOK_STUB_NAME=${name}
      -DPARVOK_GENERATED_SOURCES=${PARVOK_STUB_GENERATED}
      -DPARVOK_GENERATED_DIR=${PARVOK_GENERATED_DIR}
    BUILD_ALWAYS TRUE
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${exe})

  # The generated sources and the icon must exist before the sub-build compiles them. resources.cmake names
  # its generator target in PARVOK_GENERATOR_TARGET; without that name, the host engine (which
  # compiles the same generated sources) is built first instead.
  if(PARVOK_GENERATED_SOURCES)
    if(DEFINED PARVOK_GENERATOR_TARGET AND TARGET ${PARVOK_GENERATOR_TARGET})
      add_dependencies(${target} ${PARVOK_GENERATOR_TARGET})
    else()
      add_dependencies(${target} parvok_engine)
    endif()
  endif()

  # Every build checks the stub's imports and reports its size, whether or not it was linked
  # again. A stub that imports more than the system DLLs is removed and fails the build.
  ExternalProject_Add_Step(${target} report
    COMMAND ${CMAKE_COMMAND} -DSTUB=${exe} -DMAP=${binary_dir}/${name}.map
            -DOBJDUMP=${PARVOK_MINGW_OBJDUMP_${prefix}}
            -P ${CMAKE_SOURCE_DIR}/cmake/stub/report.cmake
    DEPENDEES build
    ALWAYS TRUE)
endfunction()

parvok_add_stub(parvok_stub sfx i686-w64-mingw32 ${CMAKE_SOURCE_DIR}/cmake/mingw-i686.cmake
                ${CMAKE_BINARY_DIR}/stub stub_path.txt)
parvok_add_stub(parvok_stub64 sfx64 x86_64-w64-mingw32 ${CMAKE_SOURCE_DIR}/cmake/mingw-x86_64.cmake
                ${CMAKE_BINARY_DIR}/stub64 stub64_path.txt)
# The two sub-builds compile the same sources: one at a time keeps a two-core machine usable.
if(TARGET parvok_stub AND TARGET parvok_stub64)
  add_dependencies(parvok_stub64 parvok_stub)
endif()
