# Compiling with less work.
#
# Unity batches: the sources of a target are compiled a few at a time as one file, so that Qt's, the
# standard library's, GoogleTest's and the JSON library's headers are parsed, and their templates
# instantiated and emitted, once per batch instead of once per source (about a third of the compiler
# time of compiling each source alone). The batches are made per folder (the first two levels: a new
# source in product/widgets changes only the batches of product/widgets, and the compiler cache keeps
# the others), in name order, QUORBEL_UNITY_BATCH_SIZE sources each.
#
# Sources of one batch share one translation unit, so their file-local names (anonymous namespaces,
# static functions) must differ. Where they do not, cmake/unity-batch-compile, the compiler launcher,
# compiles the batch again in parts, with a note that names the source, instead of failing the build:
# a clash costs time, never the build. Rename the clashing names when a note appears.
#
# Included from the top-level CMakeLists.txt before any target is made.

option(QUORBEL_UNITY_BUILD "Compile the sources of each target in batches (one compiler run per batch)" ON)
set(QUORBEL_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per compiler run in the unity build")

# The compiler cache runs the compiler when present (or the launcher given with
# -DCMAKE_CXX_COMPILER_LAUNCHER); the unity build's launcher runs before it.
find_program(QUORBEL_CCACHE ccache)
if(DEFINED CACHE{CMAKE_CXX_COMPILER_LAUNCHER})
  set(quorbel_launcher $CACHE{CMAKE_CXX_COMPILER_LAUNCHER})
else()
  set(quorbel_launcher ${QUORBEL_CCACHE})
endif()
if(QUORBEL_UNITY_BUILD)
  list(PREPEND quorbel_launcher ${CMAKE_CURRENT_LIST_DIR}/unity-batch-compile)
endif()
set(CMAKE_CXX_COMPILER_LAUNCHER ${quorbel_launcher})

if(NOT QUORBEL_UNITY_BUILD)
  return()
endif()
set(CMAKE_UNITY_BUILD ON)
# The compiler tells of a class whose member has a type local to a translation unit only when that
# class is not in the file being compiled, for it could then be defined twice; in a batch every source
# is an included file, and a coroutine's frame is such a class, so it would tell of each.
add_compile_options($<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)

# Puts the sources of <target> in batches (see above).
function(quorbel_unity_batches target)
  get_target_property(type ${target} TYPE)
  get_target_property(unity ${target} UNITY_BUILD)
  if(NOT unity OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(paths)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$" AND NOT source MATCHES "\\$<")
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
      list(APPEND paths ${path})
    endif()
  endforeach()
  list(SORT paths)
  set(area)
  set(batch 0)
  set(in_batch 0)
  foreach(path IN LISTS paths)
    string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build_tree)
    if(in_build_tree EQUAL 0)
      file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${path})
    else()
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    endif()
    get_filename_component(folder ${relative} DIRECTORY)
    string(REGEX MATCH "^[^/]*(/[^/]*)?" path_area "${folder}")
    if(NOT path_area STREQUAL area OR in_batch EQUAL QUORBEL_UNITY_BATCH_SIZE)
      if(NOT path_area STREQUAL area)
        set(batch 0)
      else()
        math(EXPR batch "${batch} + 1")
      endif()
      set(area ${path_area})
      set(in_batch 0)
    endif()
    math(EXPR in_batch "${in_batch} + 1")
    string(MAKE_C_IDENTIFIER "${area}_${batch}" group)
    set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${group})
  endforeach()
  set_property(TARGET ${target} PROPERTY UNITY_BUILD_MODE GROUP)
endfunction()

# Batches the sources of every target of <directory> and the folders below it.
function(quorbel_unity_batches_below directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    quorbel_unity_batches(${target})
  endforeach()
  get_property(folders DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    quorbel_unity_batches_below(${folder})
  endforeach()
endfunction()
# Once every target is made (the end of the top-level CMakeLists.txt): targets added in any folder,
# later too, are batched.
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quorbel_unity_batches_below ${PROJECT_SOURCE_DIR})
