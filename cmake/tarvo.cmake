# Every folder under src/ is one static library named after its layer. Sources
# are picked up by glob so that adding a module never means editing CMake.
set(TARVO_SRC_ROOT ${PROJECT_SOURCE_DIR}/src)

set(TARVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Wno-missing-field-initializers
    # GCC 12 reports false overlaps in inlined std::string concatenation (PR 105329).
    -Wno-restrict)

# A library publishes only its own headers: a folder in the build tree holds
# links to them under their path from src/ ("tarvo_core/logging/logger.hpp"),
# so a library sees the headers of what it depends on and nothing else.
# RECURSIVE links the whole folder; otherwise each header is linked, since the
# folder's sub-folders may be libraries of their own.
function(tarvo_publish_headers name recursive)
  file(RELATIVE_PATH folder ${TARVO_SRC_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${root})
  if(recursive)
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  else()
    file(MAKE_DIRECTORY ${root}/${folder})
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
    foreach(header IN LISTS headers)
      cmake_path(GET header FILENAME file)
      file(CREATE_LINK ${header} ${root}/${folder}/${file} SYMBOLIC)
    endforeach()
  endif()
  set(${name}_INCLUDE_ROOT ${root} PARENT_SCOPE)
endfunction()

# RECURSIVE takes the sources of sub-folders too: the platform client keeps its
# dotted module paths (tarvo_api/services/datasets) inside one library.
function(tarvo_library name)
  cmake_parse_arguments(ARG "RECURSIVE" "" "DEPENDS" ${ARGN})
  tarvo_publish_headers(${name} "${ARG_RECURSIVE}")
  if(ARG_RECURSIVE)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT sources)
    # A layer whose modules are still to come.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${${name}_INCLUDE_ROOT})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${${name}_INCLUDE_ROOT})
  target_compile_options(${name} PRIVATE ${TARVO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
endfunction()
