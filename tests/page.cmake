# The page's component tests (Vitest with happy-dom), run from the source folder where
# node_modules lives.
find_program(NPX_EXECUTABLE npx)
if(NPX_EXECUTABLE)
  add_test(NAME page_vitest
    COMMAND ${NPX_EXECUTABLE} vitest run --reporter=dot
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set(PAGE_TEST_HOME ${CMAKE_BINARY_DIR}/page-test-home)
  file(MAKE_DIRECTORY ${PAGE_TEST_HOME})
  set_tests_properties(page_vitest PROPERTIES TIMEOUT 300 ENVIRONMENT
    "HOME=${PAGE_TEST_HOME};XDG_CONFIG_HOME=${PAGE_TEST_HOME}/config;XDG_DATA_HOME=${PAGE_TEST_HOME}/data;XDG_CACHE_HOME=${PAGE_TEST_HOME}/cache")
else()
  message(WARNING "npx not found: the page tests are not registered")
endif()

# The page's opening benchmark (a 2 MB file, a 5,000-entry folder) in the real program, as a
# bench_* runner that `make bench` picks up from <build>/bench.
find_program(NODE_EXECUTABLE node)
if(NODE_EXECUTABLE)
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/bench_page_open
    CONTENT "#!/bin/sh\nexport VARNOLT_IDE_BINARY=\"$<TARGET_FILE:varnolt-ide>\"\nexec xvfb-run -a -s \"-screen 0 1280x1024x24\" dbus-run-session -- ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/bench/page_open.mjs\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()
