# The message catalogue and the two dialog layouts: make_catalog (a host program linked with
# zlib) compresses resources/catalog_source.h into one generated source at build time. The
# stub's default icon: make_icon draws resources/icon_source.h into stub.ico, which the stub's
# resource script resources/stub.rc takes in. Nothing generated is kept in the repository.
#
# Sets PARVOK_GENERATED_SOURCES (the generated .cpp), PARVOK_GENERATED_DIR (where stub.ico is
# made too) and PARVOK_GENERATOR_TARGET (the target that produces both). A build that cannot
# run what it compiles may pass the paths of a host-built make_catalog and make_icon in
# PARVOK_CATALOG_GENERATOR and PARVOK_ICON_GENERATOR.
set(PARVOK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(PARVOK_CATALOG_SOURCE ${PARVOK_GENERATED_DIR}/catalog_data.cpp)
set(PARVOK_STUB_ICON ${PARVOK_GENERATED_DIR}/stub.ico)

# parvok_generator(NAME PREBUILT [LIBRARIES...]): the host program resources/NAME.cpp, or the
# one at the path PREBUILT when that is set. Sets NAME_COMMAND (what the custom command runs)
# and NAME_DEPENDS (what it waits for).
function(parvok_generator name prebuilt)
  if(prebuilt)
    set(${name}_COMMAND ${prebuilt} PARENT_SCOPE)
    set(${name}_DEPENDS ${prebuilt} PARENT_SCOPE)
    return()
  endif()
  add_executable(${name} ${CMAKE_SOURCE_DIR}/resources/${name}.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE ${PARVOK_WARNINGS})
  set(${name}_COMMAND $<TARGET_FILE:${name}> PARENT_SCOPE)
  set(${name}_DEPENDS ${name} PARENT_SCOPE)
endfunction()

if(NOT PARVOK_CATALOG_GENERATOR)
  find_package(ZLIB REQUIRED)
endif()
parvok_generator(make_catalog "${PARVOK_CATALOG_GENERATOR}" ZLIB::ZLIB)
parvok_generator(make_icon "${PARVOK_ICON_GENERATOR}")

add_custom_command(
  OUTPUT ${PARVOK_CATALOG_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVOK_GENERATED_DIR}
  COMMAND ${make_catalog_COMMAND} ${PARVOK_CATALOG_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_catalog.cpp
          ${CMAKE_SOURCE_DIR}/resources/catalog_source.h
          ${CMAKE_SOURCE_DIR}/resources/generator_bytes.h
          ${CMAKE_SOURCE_DIR}/base/catalog.h
          ${CMAKE_SOURCE_DIR}/ui/ui.h
          ${CMAKE_SOURCE_DIR}/platform/constants.h
          ${make_catalog_DEPENDS}
  COMMENT "Compressing the message catalogue and dialog templates"
  VERBATIM)

add_custom_command(
  OUTPUT ${PARVOK_STUB_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVOK_GENERATED_DIR}
  COMMAND ${make_icon_COMMAND} ${PARVOK_STUB_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon.cpp
          ${CMAKE_SOURCE_DIR}/resources/icon_source.h
          ${CMAKE_SOURCE_DIR}/resources/generator_bytes.h
          ${make_icon_DEPENDS}
  COMMENT "Drawing the stub's default icon"
  VERBATIM)
add_custom_target(parvok_resources DEPENDS ${PARVOK_CATALOG_SOURCE} ${PARVOK_STUB_ICON})

set(PARVOK_GENERATED_SOURCES ${PARVOK_CATALOG_SOURCE})
set(PARVOK_GENERATOR_TARGET parvok_resources)
