# The message catalogue and the two dialog layouts: make_catalog (a host program linked with
# zlib) compresses resources/catalog_source.h into one generated source at build time. Nothing
# generated is kept in the repository.
#
# Sets PARVOK_GENERATED_SOURCES (the generated .cpp) and PARVOK_GENERATOR_TARGET (the target
# that produces it). A build that cannot run what it compiles may pass the path of a host-built
# make_catalog in PARVOK_CATALOG_GENERATOR.
set(PARVOK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(PARVOK_CATALOG_SOURCE ${PARVOK_GENERATED_DIR}/catalog_data.cpp)

if(PARVOK_CATALOG_GENERATOR)
  set(PARVOK_CATALOG_GENERATOR_COMMAND ${PARVOK_CATALOG_GENERATOR})
  set(PARVOK_CATALOG_GENERATOR_DEPENDS ${PARVOK_CATALOG_GENERATOR})
else()
  find_package(ZLIB REQUIRED)
  add_executable(make_catalog ${CMAKE_SOURCE_DIR}/resources/make_catalog.cpp)
  target_include_directories(make_catalog PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(make_catalog PRIVATE ZLIB::ZLIB)
  target_compile_options(make_catalog PRIVATE ${PARVOK_WARNINGS})
  set(PARVOK_CATALOG_GENERATOR_COMMAND $<TARGET_FILE:make_catalog>)
  set(PARVOK_CATALOG_GENERATOR_DEPENDS make_catalog)
endif()

add_custom_command(
  OUTPUT ${PARVOK_CATALOG_SOURCE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVOK_GENERATED_DIR}
  COMMAND ${PARVOK_CATALOG_GENERATOR_COMMAND} ${PARVOK_CATALOG_SOURCE}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_catalog.cpp
          ${CMAKE_SOURCE_DIR}/resources/catalog_source.h
          ${CMAKE_SOURCE_DIR}/base/catalog.h
          ${CMAKE_SOURCE_DIR}/ui/ui.h
          ${CMAKE_SOURCE_DIR}/platform/constants.h
          ${PARVOK_CATALOG_GENERATOR_DEPENDS}
  COMMENT "Compressing the message catalogue and dialog templates"
  VERBATIM)
add_custom_target(parvok_resources DEPENDS ${PARVOK_CATALOG_SOURCE})

set(PARVOK_GENERATED_SOURCES ${PARVOK_CATALOG_SOURCE})
set(PARVOK_GENERATOR_TARGET parvok_resources)
