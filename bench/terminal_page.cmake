# The page's terminal benchmark (output throughput, key echo under five floods) in the real
# program, as a bench_* runner that `make bench` picks up from <build>/bench.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE AND TARGET varnolt-ide)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/bench_terminal_page
    CONTENT "#!/bin/sh\nexport VARNOLT_IDE_BINARY=\"$<TARGET_FILE:varnolt-ide>\"\nexec xvfb-run -a -s \"-screen 0 1280x1024x24\" dbus-run-session -- ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/terminal_page.mjs\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
