# vorna_add_module(NAME SOURCES a.cpp ... [LIBS lib ...])
# Builds the in-process COM server lib<NAME>.so into the modules' folder
# (build/lib). It carries the COM layer and the LIBS inside it, resolves every
# symbol at link time (--no-undefined) and exports exactly DllGetClassObject,
# DllCanUnloadNow, DllRegisterServer and DllUnregisterServer (the version
# script platform/com/module.map); the sources define them with
# VORNA_COM_MODULE (platform/com/Module.h).
set(VORNA_MODULE_MAP ${CMAKE_CURRENT_LIST_DIR}/../platform/com/module.map)

function(vorna_add_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  target_link_libraries(${name} PRIVATE ${M_LIBS} vorna_com)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}
    LINK_DEPENDS ${VORNA_MODULE_MAP})
  target_link_options(${name} PRIVATE -Wl,--version-script=${VORNA_MODULE_MAP})
  if(NOT VORNA_SANITIZE AND NOT VORNA_FUZZ AND NOT VORNA_TSAN)
    # The sanitizer runtime comes from the executable, so only the plain build
    # can insist that every symbol is resolved here.
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()
