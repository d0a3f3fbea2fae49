# The page's benchmarks in the real program (bench/<name>.mjs: opening files and folders, the
# terminals under floods, the mission-control wall under agent states), each as a bench_<name>
# runner on a display and a session bus of its own, that `make bench` picks up from <build>/bench.
if(NODE_EXECUTABLE AND TARGET varnolt-ide)
  file(GLOB PAGE_BENCHES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.mjs)
  foreach(script ${PAGE_BENCHES})
    get_filename_component(name ${script} NAME_WE)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/bench_${name}
      CONTENT "#!/bin/sh\nexport VARNOLT_IDE_BINARY=\"$<TARGET_FILE:varnolt-ide>\"\nexec xvfb-run -a -s \"-screen 0 1280x1024x24\" dbus-run-session -- ${NODE_EXECUTABLE} ${script}\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endforeach()
endif()
