# The terminal layer's tests compare the screen with libvterm, a reference emulator used only here.
pkg_check_modules(VTERM QUIET IMPORTED_TARGET vterm)
if(VTERM_FOUND)
  target_link_libraries(unit_terminal PRIVATE PkgConfig::VTERM)
  target_compile_definitions(unit_terminal PRIVATE VARNOLT_HAVE_VTERM)
endif()
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  target_compile_definitions(unit_terminal PRIVATE VARNOLT_NODE="${NODE_EXECUTABLE}")
endif()
# Every test of this program runs under a temporary home.
target_sources(unit_terminal PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/temp_home_env.cpp)
