# The page's component tests (Vitest with happy-dom), run from the source folder where
# node_modules lives, by cmake/node.cmake's Node.js.
add_test(NAME page_vitest
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/node_modules/vitest/vitest.mjs run --reporter=dot
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set(PAGE_TEST_HOME ${CMAKE_BINARY_DIR}/page-test-home)
file(MAKE_DIRECTORY ${PAGE_TEST_HOME})
set_tests_properties(page_vitest PROPERTIES TIMEOUT 300 LABELS page
  ENVIRONMENT_MODIFICATION "PATH=path_list_prepend:${NODE_BIN_DIR}"
  ENVIRONMENT "HOME=${PAGE_TEST_HOME};XDG_CONFIG_HOME=${PAGE_TEST_HOME}/config;XDG_DATA_HOME=${PAGE_TEST_HOME}/data;XDG_CACHE_HOME=${PAGE_TEST_HOME}/cache")

# The direction of the page's folders (app → workspace | mission, workspace → terminals, all → kit).
add_test(NAME page_imports
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/check_page_imports.mjs ${CMAKE_SOURCE_DIR}/web/src)
set_tests_properties(page_imports PROPERTIES LABELS lint)

# The page's lint (eslint.config.js) over the page, its tests, the harness and the scripts. Its
# cache in the build folder keeps each file's result by its content; a change of the lint's
# configuration or version lints everything again.
add_test(NAME page_lint
  COMMAND ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/node_modules/eslint/bin/eslint.js --max-warnings 0
    --cache --cache-strategy content --cache-location ${CMAKE_BINARY_DIR}/eslint-cache .
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
set_tests_properties(page_lint PROPERTIES LABELS lint)
