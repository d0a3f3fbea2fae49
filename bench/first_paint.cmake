# bench_host_first_paint: the IDE's first paint against a bare web view, each in its own process of
# the program, which therefore links the embedded page like the IDE itself.
if(TARGET varnolt_host AND TARGET varnolt_frontend AND NOT TARGET bench_host_first_paint)
  add_executable(bench_host_first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint_bench.cpp)
  target_link_libraries(bench_host_first_paint PRIVATE varnolt_host varnolt_frontend)
endif()
