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
