# bench_screen: the headless screen against libvterm on the same streams, in the same run.
pkg_check_modules(BENCH_VTERM QUIET IMPORTED_TARGET vterm)
if(TARGET varnolt_core AND BENCH_VTERM_FOUND AND NOT TARGET bench_screen)
  add_executable(bench_screen ${CMAKE_CURRENT_LIST_DIR}/screen_bench.cpp)
  target_include_directories(bench_screen PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(bench_screen PRIVATE varnolt_core PkgConfig::BENCH_VTERM util)
  target_compile_definitions(bench_screen PRIVATE VARNOLT_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endif()
