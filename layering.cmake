# The tree, the folders of core/ and the folders of app/ call one way. Run
# by CTest as `layering`:
#   cmake -P layering.cmake
#
# The tree: shared/ includes only shared/, core/ includes shared/ and
# core/, app/ includes all three; none of them includes testing/, bench/ or
# fuzz/, which stand above everything. Within core/ and within app/ a file
# includes only its own folder and the folders below it in the lists below
# (the ground first); core/README.md and app/README.md show the same orders
# with what each folder holds.
#
# Tests and test support are known by name alone: a *_test folder, or a
# file named test_*, *_test_* or *_test.* . A test may set up whatever it
# needs, so its own includes are not checked; but no other file may include
# one, since what a test-support file includes would then reach production
# code unchecked. Anything else that includes GoogleTest is checked like any
# other file.
# A folder of core/ or app/ that is not listed fails the check until it is
# given its place.
#
# An include is checked where the compiler finds it: a quoted one beside the
# including file first (so "../x/y.h" is read from that file's folder), else
# from the root, which is on the include path; an angle-bracket one from the
# root, when it begins with a folder of the tree.
cmake_minimum_required(VERSION 3.25)

# The tree's folders, the ground first; a folder may include those before it.
set(tree_layers shared core app testing bench fuzz)
# The folders whose files are checked.
set(checked_trees shared core app)

set(core_layers
  base
  text
  store
  history
  spellings
  rules
  sync
  permissions
  language
  prompt
  actions
  compose)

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

set(root_dir ${CMAKE_CURRENT_LIST_DIR})

# The first folder of `path`, or "" when there is none.
function(first_folder path out)
  if(path MATCHES "/")
    string(REGEX REPLACE "/.*" "" folder "${path}")
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The listed folder of `tree` (core or app) a path under it lies in, or "".
function(layer_of tree path out)
  first_folder("${path}" folder)
  if(folder IN_LIST ${tree}_layers)
    set(${out} ${folder} PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# The root-relative path an include names, as the compiler finds it: for a
# quoted one (`quoted` TRUE) beside the including file in `dir` when a file
# is there, else from the root. "" when it lies outside the root.
function(resolve_include dir included quoted out)
  cmake_path(SET found NORMALIZE "${root_dir}/${included}")
  if(quoted)
    cmake_path(SET beside NORMALIZE "${dir}/${included}")
    if(EXISTS "${beside}")
      set(found "${beside}")
    endif()
  endif()
  cmake_path(IS_PREFIX root_dir "${found}" NORMALIZE inside)
  if(inside)
    file(RELATIVE_PATH relative "${root_dir}" "${found}")
    set(${out} "${relative}" PARENT_SCOPE)
  else()
    set(${out} "" PARENT_SCOPE)
  endif()
endfunction()

# Whether a path names a test or test support.
function(is_test path out)
  get_filename_component(name "${path}" NAME)
  if(name MATCHES "(^|_)test(_|\\.)" OR path MATCHES "_test/")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

set(problems "")
set(checked 0)
foreach(tree ${checked_trees})
  list(FIND tree_layers ${tree} tree_rank)
  set(layered FALSE)
  if(DEFINED ${tree}_layers)
    set(layered TRUE)
  endif()
  file(GLOB_RECURSE sources RELATIVE ${root_dir}/${tree} ${root_dir}/${tree}/*.h ${root_dir}/${tree}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "(^|/)node_modules/")
  foreach(source ${sources})
    is_test("${source}" test)
    if(test)
      continue()
    endif()
    set(from "")
    if(layered)
      layer_of(${tree} ${source} from)
      if(from STREQUAL "")
        list(APPEND problems "${tree}/${source}: its folder has no place in layering.cmake")
        continue()
      endif()
      list(FIND ${tree}_layers ${from} from_rank)
    endif()
    math(EXPR checked "${checked} + 1")
    get_filename_component(source_dir ${root_dir}/${tree}/${source} DIRECTORY)
    file(STRINGS ${root_dir}/${tree}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\"")
        set(written "${CMAKE_MATCH_1}")
        set(quoted TRUE)
      elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<([^>]*)>")
        set(written "${CMAKE_MATCH_1}")
        set(quoted FALSE)
        # Only the tree's own headers; the rest are the system's and libraries'.
        first_folder("${written}" angled)
        if(NOT angled IN_LIST tree_layers)
          continue()
        endif()
      else()
        continue()
      endif()
      resolve_include("${source_dir}" "${written}" ${quoted} resolved)
      if(resolved STREQUAL "")
        continue()
      endif()
      # Named as written, and where it was found when that reads otherwise.
      set(included "${written}")
      if(NOT resolved STREQUAL written)
        set(included "${written} (${resolved})")
      endif()
      is_test("${resolved}" included_test)
      if(included_test)
        list(APPEND problems "${tree}/${source}: includes ${included}, which is test support, for tests alone")
        continue()
      endif()
      first_folder("${resolved}" to_tree)
      if(NOT to_tree IN_LIST tree_layers)
        continue()
      endif()
      list(FIND tree_layers ${to_tree} to_tree_rank)
      if(to_tree_rank GREATER tree_rank)
        list(APPEND problems "${tree}/${source}: includes ${included}, but ${to_tree}/ stands above ${tree}/")
        continue()
      endif()
      if(NOT layered OR NOT to_tree STREQUAL tree)
        continue()
      endif()
      string(REGEX REPLACE "^${tree}/" "" in_tree "${resolved}")
      layer_of(${tree} ${in_tree} to)
      if(to STREQUAL "")
        list(APPEND problems "${tree}/${source}: includes ${included}, whose folder has no place in layering.cmake")
      elseif(NOT to STREQUAL from)
        list(FIND ${tree}_layers ${to} to_rank)
        if(to_rank GREATER from_rank)
          list(APPEND problems "${tree}/${source}: includes ${included}, but ${tree}/${to}/ stands above ${tree}/${from}/")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(LENGTH problems count)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "${count} include(s) against the order of the tree or of core/'s or app/'s folders:\n  ${text}\n"
                      "Move the piece needed down, or pass it in from the caller above.")
endif()
message(STATUS "shared/, core/, app/: ${checked} files include only their own folder and the folders below it")
