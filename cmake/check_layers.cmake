# The direction of the core's layers: each folder of src/ includes only itself and the folders
# before it in LAYERS. Run as `cmake -DSOURCE_DIR=<repo> -P check_layers.cmake`; every include
# that points up is printed and the run fails. src/main.cpp, the program's entry, sits above all.
#
# The unit tests keep the same direction: tests/unit/<folder>/ tests the layer of its name (a folder
# in TEST_FOLDERS tests the layer given there) and includes that layer, the layers below it, the
# headers of other test folders no higher, and the tests/support headers of its level or lower. A
# support header's level is the highest layer it reaches, through other support headers too.
set(LAYERS sys port ipc workspace terminal mission app host)
# Test folders named after what they need rather than a layer: the clipboard tests run the host's.
set(TEST_FOLDERS clipboard=host)

set(violations 0)

# The layer index of an include line's target, or -1 when the target is no layer (a system or
# same-folder header). Sets <out>.
function(target_level line out)
  set(level -1)
  if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"support/([^\"/]+)\"")
    set(level ${support_level_${CMAKE_MATCH_1}})
    if(level STREQUAL "")
      set(level -1)
    endif()
  elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"unit/([^\"/]+)/")
    folder_layer(${CMAKE_MATCH_1} level)
  elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/")
    list(FIND LAYERS ${CMAKE_MATCH_1} level)
  endif()
  set(${out} ${level} PARENT_SCOPE)
endfunction()

# The layer index a test folder tests, or a failure for a folder of no known layer.
function(folder_layer folder out)
  set(layer ${folder})
  foreach(pair ${TEST_FOLDERS})
    if(pair MATCHES "^${folder}=(.+)$")
      set(layer ${CMAKE_MATCH_1})
    endif()
  endforeach()
  list(FIND LAYERS ${layer} index)
  if(index LESS 0)
    message(FATAL_ERROR "tests/unit/${folder}: no layer of ${LAYERS} is known for this test folder")
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

set(include_regex "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")

foreach(layer ${LAYERS})
  list(FIND LAYERS ${layer} own)
  file(GLOB_RECURSE files ${SOURCE_DIR}/src/${layer}/*.hpp ${SOURCE_DIR}/src/${layer}/*.cpp
       ${SOURCE_DIR}/src/${layer}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "${include_regex}")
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

# The level of each support header, raised until no header reaches higher through another.
file(GLOB support_files ${SOURCE_DIR}/tests/support/*.hpp)
foreach(file ${support_files})
  get_filename_component(name ${file} NAME)
  set(support_level_${name} -1)
  file(STRINGS ${file} support_includes_${name} REGEX "${include_regex}")
endforeach()
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(file ${support_files})
    get_filename_component(name ${file} NAME)
    foreach(line ${support_includes_${name}})
      target_level("${line}" level)
      if(level GREATER support_level_${name})
        set(support_level_${name} ${level})
        set(changed TRUE)
      endif()
    endforeach()
  endforeach()
endwhile()

file(GLOB test_folders LIST_DIRECTORIES true ${SOURCE_DIR}/tests/unit/*)
foreach(dir ${test_folders})
  if(NOT IS_DIRECTORY ${dir})
    continue()
  endif()
  get_filename_component(folder ${dir} NAME)
  folder_layer(${folder} own)
  list(GET LAYERS ${own} layer)
  file(GLOB_RECURSE files ${dir}/*.hpp ${dir}/*.cpp ${dir}/*.inc)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "${include_regex}")
    foreach(line ${includes})
      target_level("${line}" level)
      if(level GREATER own)
        list(GET LAYERS ${level} above)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        message("${shown}: a test of ${layer} includes what needs ${above}, a layer above it: ${line}")
        math(EXPR violations "${violations} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point up the layers (${LAYERS})")
endif()
