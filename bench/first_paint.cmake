# bench_host_first_paint: the IDE's first paint against a bare web view, each in its own process of
# the program, which therefore links the embedded page like the IDE itself.
if(TARGET varnolt_host AND FRONTEND_SOURCES AND NOT TARGET bench_host_first_paint)
  add_executable(bench_host_first_paint ${CMAKE_CURRENT_LIST_DIR}/first_paint_bench.cpp ${FRONTEND_SOURCES})
  target_link_libraries(bench_host_first_paint PRIVATE varnolt_host)
endif()
