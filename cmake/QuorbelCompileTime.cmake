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

# The names that <path> declares for itself alone, into <out_var>: the declarations at the top level
# of its anonymous namespaces and its static functions and variables (written at the start of a line,
# as the code is formatted), and its macros. A source whose names meet those of the sources already
# in a batch starts the next one.
function(quorbel_file_local_names path out_var)
  file(STRINGS ${path} lines REGEX "^([A-Za-z_#]|\\}  // namespace$)")
  set(names)
  set(local FALSE)
  foreach(line IN LISTS lines)
    if(line MATCHES "^namespace {")
      set(local TRUE)
    elseif(line MATCHES "^}  // namespace$")
      set(local FALSE)
    elseif(line MATCHES "^#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(local OR line MATCHES "^static ")
      if(line MATCHES "^(struct|class|union|enum class|enum struct|enum) +([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_]*) *=")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line MATCHES "^using +([A-Za-z_][A-Za-z0-9_:]*::)([A-Za-z_][A-Za-z0-9_]*) *;")
        # A name taken from elsewhere (name=where): the same in two sources does not clash.
        list(APPEND names "${CMAKE_MATCH_2}=${CMAKE_MATCH_1}${CMAKE_MATCH_2}")
      elseif(NOT line MATCHES "^(using|template|namespace|friend|extern|typedef) |operator")
        # A function or a variable: the last name before its parameters, value or end.
        string(REGEX MATCH "^[^(={;[]*" head "${line}")
        string(STRIP "${head}" head)
        string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*$" name "${head}")
        # Not a macro's use (TEST, MATCHER_P, ...).
        if(name AND NOT name MATCHES "^[A-Z0-9_]+$")
          list(APPEND names ${name})
        endif()
      endif()
    endif()
  endforeach()
  set(${out_var} ${names} PARENT_SCOPE)
endfunction()

# Sets <out_var> to whether the file-local names <names> meet those in the list <batch_names_var>:
# a name declared in both, or taken from two different places.
function(quorbel_names_meet names batch_names_var out_var)
  set(declared)
  foreach(entry IN LISTS ${batch_names_var})
    string(REGEX REPLACE "=.*" "" name "${entry}")
    list(APPEND declared ${name})
  endforeach()
  foreach(entry IN LISTS names)
    string(REGEX REPLACE "=.*" "" name "${entry}")
    if(name IN_LIST declared AND (entry STREQUAL name OR NOT entry IN_LIST ${batch_names_var}))
      set(${out_var} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out_var} FALSE PARENT_SCOPE)
endfunction()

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
  # Each source goes to the first batch of its folder that has room and none of its names.
  set(areas)
  foreach(path IN LISTS paths)
    string(FIND "${path}" "${PROJECT_BINARY_DIR}/" in_build_tree)
    if(in_build_tree EQUAL 0)
      file(RELATIVE_PATH relative ${PROJECT_BINARY_DIR} ${path})
      set(names)
    else()
      file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
      quorbel_file_local_names(${path} names)
    endif()
    get_filename_component(folder ${relative} DIRECTORY)
    string(REGEX MATCH "^[^/]*(/[^/]*)?" area "${folder}")
    string(MAKE_C_IDENTIFIER "${area}" area)
    if(NOT area IN_LIST areas)
      list(APPEND areas ${area})
      set(${area}_batches 0)
    endif()
    set(batch 0)
    while(batch LESS ${area}_batches)
      list(LENGTH ${area}_${batch}_sources count)
      if(count LESS QUORBEL_UNITY_BATCH_SIZE)
        quorbel_names_meet("${names}" ${area}_${batch}_names meet)
        if(NOT meet)
          break()
        endif()
      endif()
      math(EXPR batch "${batch} + 1")
    endwhile()
    if(batch EQUAL ${area}_batches)
      math(EXPR ${area}_batches "${batch} + 1")
      set(${area}_${batch}_sources)
      set(${area}_${batch}_names)
    endif()
    list(APPEND ${area}_${batch}_sources ${path})
    list(APPEND ${area}_${batch}_names ${names})
    set_property(SOURCE ${path} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${area}_${batch})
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
