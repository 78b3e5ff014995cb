# The module as a library of a host program, the one recipe for each build that puts the
# module beside the simulated handheld: the shared object that pathrotator-sim and the
# tests load (sim/native), its instrumented twin for the fuzzers (fuzz/), and the objects
# that the checker page links into its WebAssembly program (web/wasm).
#
#   pathrotator_module_library(NAME MODULE|OBJECT
#                              SOURCE_DIR dir        the source tree's top folder
#                              CODE item...          the module's and our C library's code:
#                                                    sources, or $<TARGET_OBJECTS:...>
#                              COMPILE_OPTIONS opt...)
#
# Beside the code it compiles sim/native/list_read.cpp, the tools' reader of the switch list
# with the module's own stream, against the module's headers (PATHROTATOR_MODULE_INCLUDES)
# and with COMPILE_OPTIONS, the host's freestanding flags. A MODULE is the shared object
# that sim/native's loader opens: with the firmware's thunks (sim/native/abi.cpp), only
# its entry points exported, its symbols bound inside (-Bsymbolic), the module information
# record placed by sim/native/module_info.ld, and, but under clang's sanitizers, whose
# runtime is in the program that loads it, every symbol resolved inside.
function(pathrotator_module_library name type)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "SOURCE_DIR" "CODE;COMPILE_OPTIONS")
  set(sources ${arg_SOURCE_DIR}/sim/native/list_read.cpp ${arg_CODE})
  if(type STREQUAL "MODULE")
    list(APPEND sources ${arg_SOURCE_DIR}/sim/native/abi.cpp)
  endif()
  add_library(${name} ${type} ${sources})
  target_include_directories(${name} PRIVATE ${PATHROTATOR_MODULE_INCLUDES})
  target_compile_options(${name} PRIVATE ${arg_COMPILE_OPTIONS})
  if(NOT type STREQUAL "MODULE")
    return()
  endif()
  set(script ${arg_SOURCE_DIR}/sim/native/module_info.ld)
  target_compile_options(${name} PRIVATE -fvisibility=hidden)
  set_target_properties(${name} PROPERTIES PREFIX "")
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic -Wl,-T,${script})
  if(NOT (PATHROTATOR_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang"))
    target_link_options(${name} PRIVATE -Wl,-z,defs -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()
