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
          ${CMAKE_SOURCE_DIR}/startup/catalog.h
          ${CMAKE_SOURCE_DIR}/ui/ui.h
          ${CMAKE_SOURCE_DIR}/platform/constants.h
          ${PARVOK_CATALOG_GENERATOR_DEPENDS}
  COMMENT "Compressing the message catalogue and dialog templates"
  VERBATIM)

if(PARVOK_ICON_GENERATOR)
  set(PARVOK_ICON_GENERATOR_COMMAND ${PARVOK_ICON_GENERATOR})
  set(PARVOK_ICON_GENERATOR_DEPENDS ${PARVOK_ICON_GENERATOR})
else()
  add_executable(make_icon ${CMAKE_SOURCE_DIR}/resources/make_icon.cpp)
  target_include_directories(make_icon PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(make_icon PRIVATE ${PARVOK_WARNINGS})
  set(PARVOK_ICON_GENERATOR_COMMAND $<TARGET_FILE:make_icon>)
  set(PARVOK_ICON_GENERATOR_DEPENDS make_icon)
endif()

add_custom_command(
  OUTPUT ${PARVOK_STUB_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PARVOK_GENERATED_DIR}
  COMMAND ${PARVOK_ICON_GENERATOR_COMMAND} ${PARVOK_STUB_ICON}
  DEPENDS ${CMAKE_SOURCE_DIR}/resources/make_icon.cpp
          ${CMAKE_SOURCE_DIR}/resources/icon_source.h
          ${PARVOK_ICON_GENERATOR_DEPENDS}
  COMMENT "Drawing the stub's default icon"
  VERBATIM)
add_custom_target(parvok_resources DEPENDS ${PARVOK_CATALOG_SOURCE} ${PARVOK_STUB_ICON})

set(PARVOK_GENERATED_SOURCES ${PARVOK_CATALOG_SOURCE})
set(PARVOK_GENERATOR_TARGET parvok_resources)
