# gRPC for the simulator protocol, linked statically and without TLS.
#
# Debian's shared gRPC pulls in some fifty libraries whose symbol binding costs
# every start of `tarvo` several milliseconds, including `tarvo --help`, which
# never opens a channel. The static archives bind at link time and only the
# objects the simulator code uses end up in the binary. Simulators are reached
# over loopback or a container's published port, so the variant without TLS
# is enough and spares libssl. See docs/architecture.md.
find_program(TARVO_PROTOC protoc REQUIRED)
find_program(TARVO_GRPC_CPP_PLUGIN grpc_cpp_plugin REQUIRED)
find_program(TARVO_GRPC_PYTHON_PLUGIN grpc_python_plugin REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(TARVO_GRPC_PC REQUIRED grpc++)

# The link line of the secure library, turned into its plain variant.
set(tarvo_grpc_names grpc++_unsecure grpc_unsecure address_sorting upb cares gpr)
foreach(name IN LISTS TARVO_GRPC_PC_STATIC_LIBRARIES)
  if(name MATCHES "^absl_|^re2$|^z$")
    list(APPEND tarvo_grpc_names ${name})
  endif()
endforeach()
list(APPEND tarvo_grpc_names protobuf-lite)
list(REMOVE_DUPLICATES tarvo_grpc_names)

set(tarvo_grpc_archives)
foreach(name IN LISTS tarvo_grpc_names)
  find_library(TARVO_STATIC_${name} NAMES lib${name}.a REQUIRED)
  list(APPEND tarvo_grpc_archives ${TARVO_STATIC_${name}})
endforeach()

add_library(tarvo_grpc INTERFACE)
target_include_directories(tarvo_grpc SYSTEM INTERFACE ${TARVO_GRPC_PC_INCLUDE_DIRS})
# The archives refer to each other in circles; one rescanned group resolves them.
string(JOIN "," tarvo_grpc_group ${tarvo_grpc_archives})
target_link_libraries(tarvo_grpc INTERFACE "$<LINK_GROUP:RESCAN,${tarvo_grpc_group}>"
                      Threads::Threads ${CMAKE_DL_LIBS} rt)
