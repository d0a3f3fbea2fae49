# The embedded front end: Vite (run by cmake/node.cmake's Node.js) builds web/ into <build>/web-dist, then tools/embed_frontend
# compresses every file into a generated C++ table that the executable links (varnolt_frontend).

pkg_check_modules(BROTLI_ENC REQUIRED IMPORTED_TARGET libbrotlienc)

set(WEB_DIST_DIR ${CMAKE_BINARY_DIR}/web-dist)
set(WEB_STAMP ${CMAKE_BINARY_DIR}/web-dist.stamp)
set(FRONTEND_TABLE_CPP ${CMAKE_BINARY_DIR}/generated/frontend_table.cpp)
set(APP_ICON_PNG ${CMAKE_SOURCE_DIR}/icons/256x256.png)

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/web/*)
list(FILTER WEB_SOURCES EXCLUDE REGEX "/web/dist/")

add_custom_command(
  OUTPUT ${WEB_STAMP}
  COMMAND ${CMAKE_COMMAND} -E env VARNOLT_WEB_OUT=${WEB_DIST_DIR}
          ${NODE_EXECUTABLE} ${CMAKE_SOURCE_DIR}/node_modules/vite/bin/vite.js build --logLevel warn
  COMMAND ${CMAKE_COMMAND} -E touch ${WEB_STAMP}
  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  DEPENDS ${WEB_SOURCES} ${CMAKE_SOURCE_DIR}/vite.config.js ${CMAKE_SOURCE_DIR}/package.json
          ${CMAKE_SOURCE_DIR}/package-lock.json
  COMMENT "Building the page with Vite"
  VERBATIM)

add_executable(embed_frontend ${CMAKE_SOURCE_DIR}/tools/embed_frontend.cpp)
target_link_libraries(embed_frontend PRIVATE PkgConfig::BROTLI_ENC)

add_custom_command(
  OUTPUT ${FRONTEND_TABLE_CPP}
  COMMAND embed_frontend ${FRONTEND_TABLE_CPP} ${WEB_DIST_DIR} ${APP_ICON_PNG}
  DEPENDS embed_frontend ${WEB_STAMP} ${APP_ICON_PNG}
  COMMENT "Embedding the page"
  VERBATIM)

# One object library owns the generated table, so that its commands run once and every program
# that embeds the page (the IDE, the first-paint benchmark) links the same objects, whatever
# folder declares it.
add_library(varnolt_frontend OBJECT ${FRONTEND_TABLE_CPP})
target_include_directories(varnolt_frontend PRIVATE ${CMAKE_SOURCE_DIR}/src)
