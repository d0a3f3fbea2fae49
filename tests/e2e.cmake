# End-to-end tests: node's test runner drives the built program through WebKitWebDriver
# (tests/e2e/*.test.js, helpers in tests/e2e/harness.js), one file at a time: the files share one X
# server, whose keyboard state two programs typing at once can disturb. scripts/test.sh runs CTest under a
# virtual X server and a private session bus. The end-to-end runs wait for the unit and page suites
# (the agents' timing against the 200 ms detection passes must not depend on their load) and hold
# the display one at a time; the static checks run beside them, niced.
# The agent programs it runs are Node.js scripts: cmake/node.cmake's Node.js comes first on PATH.
find_program(WEBKIT_WEBDRIVER WebKitWebDriver)
file(GLOB E2E_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/*.test.js)
pkg_check_modules(X11 IMPORTED_TARGET x11)
if(NODE_EXECUTABLE AND WEBKIT_WEBDRIVER AND X11_FOUND AND E2E_TESTS AND TARGET varnolt-ide)
  add_executable(e2e_close_window ${CMAKE_CURRENT_SOURCE_DIR}/e2e/close_window.c)
  target_link_libraries(e2e_close_window PRIVATE PkgConfig::X11)
  set(E2E_HOME ${CMAKE_CURRENT_BINARY_DIR}/e2e-home)
  file(MAKE_DIRECTORY ${E2E_HOME})
  add_test(NAME e2e
    COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 --test-reporter=spec ${E2E_TESTS}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e PROPERTIES
    LABELS e2e
    RESOURCE_LOCK display
    DEPENDS "${UNIT_TESTS};page_vitest"
    TIMEOUT 900
    ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${NODE_BIN_DIR}"
    ENVIRONMENT "VARNOLT_IDE_BINARY=$<TARGET_FILE:varnolt-ide>;VARNOLT_CLOSE_WINDOW=$<TARGET_FILE:e2e_close_window>;HOME=${E2E_HOME};XDG_CONFIG_HOME=${E2E_HOME}/config;XDG_DATA_HOME=${E2E_HOME}/data;XDG_CACHE_HOME=${E2E_HOME}/cache;GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1")
endif()

# The tests that run the real claude program (tests/e2e/real/*.test.js: its sessions, the past
# conversations it writes) need the pinned agent programs
# (scripts/deps.sh --test-agents); without them the tests fail and say so. They run alone too.
file(GLOB E2E_REAL_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/e2e/real/*.test.js)
if(NODE_EXECUTABLE AND WEBKIT_WEBDRIVER AND X11_FOUND AND E2E_REAL_TESTS AND TARGET varnolt-ide)
  set(E2E_REAL_HOME ${CMAKE_CURRENT_BINARY_DIR}/e2e-real-home)
  file(MAKE_DIRECTORY ${E2E_REAL_HOME})
  add_test(NAME e2e_real_claude
    COMMAND ${NODE_EXECUTABLE} --test --test-concurrency=1 --test-reporter=spec ${E2E_REAL_TESTS}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
  set_tests_properties(e2e_real_claude PROPERTIES
    LABELS "e2e;real"
    RESOURCE_LOCK display
    DEPENDS "${UNIT_TESTS};page_vitest"
    TIMEOUT 600
    ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${NODE_BIN_DIR}"
    ENVIRONMENT "VARNOLT_IDE_BINARY=$<TARGET_FILE:varnolt-ide>;HOME=${E2E_REAL_HOME};XDG_CONFIG_HOME=${E2E_REAL_HOME}/config;XDG_DATA_HOME=${E2E_REAL_HOME}/data;XDG_CACHE_HOME=${E2E_REAL_HOME}/cache;GSETTINGS_BACKEND=memory;NO_AT_BRIDGE=1")
endif()
