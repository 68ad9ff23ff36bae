# The folders of app/ call one way: a file includes only its own folder and
# the folders below it in this list (the ground first). app/README.md shows
# the same order with what each folder holds. Run by CTest as app_layering:
#   cmake -P app/layers.cmake
# Tests and test support (a *_test folder, a file named test_*, *_test_* or
# *_test.*, a file that includes GoogleTest) are left out: a test may set up
# whatever it needs.
# A folder that is not listed fails the check until it is given its place.
cmake_minimum_required(VERSION 3.25)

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

set(app_dir ${CMAKE_CURRENT_LIST_DIR})

# The listed folder a path under app/ lies in, or "".
function(app_layer_of path out)
  string(REGEX REPLACE "/.*" "" folder "${path}")
  if(folder IN_LIST app_layers)
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE ${app_dir} ${app_dir}/*.h ${app_dir}/*.cpp)
list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")
set(problems "")
set(checked 0)
foreach(source ${sources})
  get_filename_component(name ${source} NAME)
  if(name MATCHES "(^|_)test(_|\\.)" OR source MATCHES "_test/")
    continue()
  endif()
  file(STRINGS ${app_dir}/${source} harness REGEX "^[ \t]*#[ \t]*include[ \t]*<(gtest|gmock)/")
  if(harness)
    continue()
  endif()
  app_layer_of(${source} from)
  if(from STREQUAL "")
    list(APPEND problems "${source}: its folder has no place in app/layers.cmake")
    continue()
  endif()
  list(FIND app_layers ${from} from_rank)
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${app_dir}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"app/")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"app/([^\"]*)\".*" "\\1" included "${line}")
    app_layer_of(${included} to)
    if(to STREQUAL "")
      list(APPEND problems "${source}: includes app/${included}, whose folder has no place in app/layers.cmake")
    elseif(NOT to STREQUAL from)
      list(FIND app_layers ${to} to_rank)
      if(to_rank GREATER from_rank)
        list(APPEND problems "${source}: includes app/${included}, but ${to}/ stands above ${from}/")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the order of app/'s folders:\n  ${text}\n"
                      "Move the piece needed down, or pass it in from the caller above.")
endif()
message(STATUS "app/: ${checked} files include only their own folder and the folders below it")
