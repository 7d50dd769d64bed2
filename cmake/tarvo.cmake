# Every folder under src/ is one static library named after its layer. Sources
# are picked up by glob so that adding a module never means editing CMake.
set(TARVO_SRC_ROOT ${PROJECT_SOURCE_DIR}/src)

set(TARVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wno-missing-field-initializers
    # GCC 12 reports false overlaps in inlined std::string concatenation (PR 105329).
    -Wno-restrict)

# RECURSIVE takes the sources of sub-folders too: the outside-component layers
# keep their dotted module paths (tarvo_core/utils/logger) inside one library.
function(tarvo_library name)
  cmake_parse_arguments(ARG "RECURSIVE" "" "DEPENDS" ${ARGN})
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A layer whose modules are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${TARVO_SRC_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${TARVO_SRC_ROOT})
  target_compile_options(${name} PRIVATE ${TARVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
