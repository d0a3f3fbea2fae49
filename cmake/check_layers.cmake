# The direction of the core's layers: each folder of src/ includes only itself and the folders
# before it in LAYERS. Run as `cmake -DSOURCE_DIR=<repo> -P check_layers.cmake`; every include
# that points up is printed and the run fails. src/main.cpp, the program's entry, sits above all.
set(LAYERS sys port ipc workspace terminal mission app host)

set(violations 0)
foreach(layer ${LAYERS})
  list(FIND LAYERS ${layer} own)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.hpp ${SOURCE_DIR}/src/${layer}/*.cpp
       ${SOURCE_DIR}/src/${layer}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*" "\\1" target "${line}")
      list(FIND LAYERS ${target} index)
      if(index GREATER own)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        message("${shown}: ${layer} includes ${target}, a layer above it: ${line}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up the layers (${LAYERS})")
endif()
