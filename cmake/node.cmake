# The Node.js that runs the page's tools (Vite, Vitest), the end-to-end tests and the page's
# benchmarks: Vite and Vitest need 20.19 or later. Where the system's is older, scripts/deps.sh
# installs one under .tools/node, which is looked for first. The search runs at every configure
# (no cache), so that a build folder configured before that install takes it up; an older Node.js
# found on PATH is passed over.
function(varnolt_node_recent_enough result candidate)
  execute_process(COMMAND ${candidate} --version OUTPUT_VARIABLE version RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  string(REGEX REPLACE "^v" "" version "${version}")
  if(failed OR version VERSION_LESS 20.19)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

find_program(VARNOLT_NODE node HINTS ${CMAKE_SOURCE_DIR}/.tools/node/bin
  VALIDATOR varnolt_node_recent_enough NO_CACHE)
if(NOT VARNOLT_NODE)
  message(FATAL_ERROR "no Node.js 20.19 or later found: `make deps` installs one under .tools/node")
endif()
set(NODE_EXECUTABLE ${VARNOLT_NODE})
get_filename_component(NODE_BIN_DIR ${NODE_EXECUTABLE} DIRECTORY)
