# The library that counts the module's figures, shared by pathrotator-figures (bench/) and
# the tests that hold the figures to their limits (tests/figures/). Included by both.
include_guard(GLOBAL)

if(PATHROTATOR_HAVE_PRX)
  set(builds_prx 1)
else()
  set(builds_prx 0)
endif()

add_library(pathrotator_figures STATIC ${CMAKE_CURRENT_LIST_DIR}/figures.cpp)
target_include_directories(pathrotator_figures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(pathrotator_figures PUBLIC pathrotator_sim pathrotator_tool)
target_compile_definitions(pathrotator_figures PRIVATE
                           PATHROTATOR_NATIVE_MODULE_PATH="${PATHROTATOR_NATIVE_MODULE}"
                           PATHROTATOR_PRX_MODULE_PATH="${PATHROTATOR_PRX_PATH}"
                           PATHROTATOR_BUILDS_PRX=${builds_prx})
add_dependencies(pathrotator_figures pathrotator_native)
if(PATHROTATOR_HAVE_PRX)
  add_dependencies(pathrotator_figures pathrotator_prx)
endif()
