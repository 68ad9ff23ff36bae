# The tree and the folders of app/ call one way. Run by CTest as
# app_layering:
#   cmake -P app/layers.cmake
#
# The tree: shared/ includes only shared/, core/ includes shared/ and
# core/, app/ includes all three; none of them includes testing/, bench/ or
# fuzz/, which stand above everything. Within app/ a file includes only its
# own folder and the folders below it in the list below (the ground first);
# app/README.md shows the same order with what each folder holds.
#
# Tests and test support are left out, known by name alone: a *_test
# folder, or a file named test_*, *_test_* or *_test.* . A test may set up
# whatever it needs; anything else that includes GoogleTest is checked like
# any other file.
# A folder of app/ that is not listed fails the check until it is given its
# place.
cmake_minimum_required(VERSION 3.25)

# The tree's folders, the ground first; a folder may include those before it.
set(tree_layers shared core app testing bench fuzz)
# The folders whose files are checked.
set(checked_trees shared core app)

set(app_layers
  base
  platform
  settings
  net
  accounts
  model
  diagnostics
  voice
  rules
  spellings
  integrations
  sync
  capture
  attachments
  tasks
  feedback
  shell
  ipc
  mcp
  replay
  linux_shell
  bin)

get_filename_component(root_dir ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

# The first folder of `path`, or "" when there is none.
function(first_folder path out)
  if(path MATCHES "/")
    string(REGEX REPLACE "/.*" "" folder "${path}")
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The listed folder a path under app/ lies in, or "".
function(app_layer_of path out)
  first_folder("${path}" folder)
  if(folder IN_LIST app_layers)
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

set(problems "")
set(checked 0)
foreach(tree ${checked_trees})
  list(FIND tree_layers ${tree} tree_rank)
  file(GLOB_RECURSE sources RELATIVE ${root_dir}/${tree} ${root_dir}/${tree}/*.h ${root_dir}/${tree}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    if(name MATCHES "(^|_)test(_|\\.)" OR source MATCHES "_test/")
      continue()
    endif()
    set(from "")
    if(tree STREQUAL "app")
      app_layer_of(${source} from)
      if(from STREQUAL "")
        list(APPEND problems "app/${source}: its folder has no place in app/layers.cmake")
        continue()
      endif()
      list(FIND app_layers ${from} from_rank)
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS ${root_dir}/${tree}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      first_folder("${included}" to_tree)
      if(NOT to_tree IN_LIST tree_layers)
        continue()
      endif()
      list(FIND tree_layers ${to_tree} to_tree_rank)
      if(to_tree_rank GREATER tree_rank)
        list(APPEND problems "${tree}/${source}: includes ${included}, but ${to_tree}/ stands above ${tree}/")
        continue()
      endif()
      if(NOT tree STREQUAL "app" OR NOT to_tree STREQUAL "app")
        continue()
      endif()
      string(REGEX REPLACE "^app/" "" in_app "${included}")
      app_layer_of(${in_app} to)
      if(to STREQUAL "")
        list(APPEND problems "app/${source}: includes ${included}, whose folder has no place in app/layers.cmake")
      elseif(NOT to STREQUAL from)
        list(FIND app_layers ${to} to_rank)
        if(to_rank GREATER from_rank)
          list(APPEND problems "app/${source}: includes ${included}, but app/${to}/ stands above app/${from}/")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the order of the tree or of app/'s folders:\n  ${text}\n"
                      "Move the piece needed down, or pass it in from the caller above.")
endif()
message(STATUS "shared/, core/, app/: ${checked} files include only their own folder and the folders below it")
