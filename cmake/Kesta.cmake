# Helpers shared by every folder of the build.

# The version record every program file carries exactly once.
set(KESTA_VERSION_TEXT
    "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${PROJECT_VERSION_TWEAK}")
if(NOT PROJECT_VERSION_TWEAK AND NOT PROJECT_VERSION_TWEAK STREQUAL "0")
  set(KESTA_VERSION_TEXT
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
endif()
configure_file(${CMAKE_SOURCE_DIR}/cmake/version_record.cpp.in
               ${CMAKE_BINARY_DIR}/generated/version_record.cpp @ONLY)

# Two precompiled headers: one for targets that use Qt Core only, one for
# targets that use Qt Widgets. Libraries reuse them instead of compiling the
# Qt headers again for each target.
add_library(kesta_pch_core OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(kesta_pch_core PUBLIC Qt6::Core)
target_precompile_headers(kesta_pch_core PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_core.h)

add_library(kesta_pch_widgets OBJECT ${CMAKE_SOURCE_DIR}/cmake/pch_dummy.cpp)
target_link_libraries(kesta_pch_widgets PUBLIC Qt6::Widgets)
target_precompile_headers(kesta_pch_widgets PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch_widgets.h)

# kesta_library(NAME KIND core|widgets|none SOURCES ... LINKS ...)
function(kesta_library name)
  cmake_parse_arguments(ARG "" "KIND" "SOURCES;LINKS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LINKS})
  if(ARG_KIND STREQUAL "core")
    target_link_libraries(${name} PUBLIC Qt6::Core)
    target_precompile_headers(${name} REUSE_FROM kesta_pch_core)
  elseif(ARG_KIND STREQUAL "widgets")
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
    target_precompile_headers(${name} REUSE_FROM kesta_pch_widgets)
  endif()
endfunction()

# kesta_executable(NAME SOURCES ... LINKS ...): a program file of the project,
# with the embedded version record.
function(kesta_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINKS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_BINARY_DIR}/generated/version_record.cpp)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS})
endfunction()
