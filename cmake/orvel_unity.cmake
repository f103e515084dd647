# Unity builds: a target's C++ sources compiled a batch at a time, so the
# heavy headers (Qt, GoogleTest, the standard library) are parsed once per
# batch instead of once per file. The compile cost of the tree is mostly
# those headers.
#
# CMake's own UNITY_BUILD writes absolute paths into its batch files, which
# gives every checkout its own compiler-cache entries (CI builds a fresh
# clone in a new folder each time). The batches here include their sources by
# paths relative to the batch file, so CCACHE_BASEDIR finds them again from
# any checkout.
#
# orvel_unity(<target> [BATCH <n>] [EXCLUDE <file>...])
#   Batches the target's .cpp sources in their listed order, <n> to a batch
#   (default ORVEL_UNITY_BATCH), two sources that define the same file-scope
#   name never in one batch (cmake/unity_batches.py). A source is left to compile on its own when it
#   is generated, carries compile properties of its own, or is named in
#   EXCLUDE (a path relative to the current source folder, or a file name):
#   the ones that must not see the names of the sources before them. A source
#   whose ORVEL_UNITY_ALONE property is set compiles alone in every target.
#   ORVEL_UNITY=OFF compiles every file on its own.
option(ORVEL_UNITY "Compile the larger targets in batches of sources (unity build)" ON)
set(ORVEL_UNITY_BATCH 12 CACHE STRING "Sources in one unity batch")
set(ORVEL_UNITY_BATCHER ${CMAKE_CURRENT_LIST_DIR}/unity_batches.py)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(orvel_unity target)
  if(NOT ORVEL_UNITY OR ORVEL_FUZZ)
    return()
  endif()
  set_target_properties(${target} PROPERTIES ORVEL_UNITY_DONE ON)
  cmake_parse_arguments(arg "" "BATCH" "EXCLUDE" ${ARGN})
  set(batch_size ${ORVEL_UNITY_BATCH})
  if(arg_BATCH)
    set(batch_size ${arg_BATCH})
  endif()

  set(excluded)
  foreach(file IN LISTS arg_EXCLUDE)
    get_filename_component(absolute ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND excluded ${absolute})
  endforeach()

  get_target_property(target_source_dir ${target} SOURCE_DIR)
  get_target_property(target_type ${target} TYPE)
  get_target_property(sources ${target} SOURCES)
  set(batchable)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    get_filename_component(absolute ${source} ABSOLUTE BASE_DIR ${target_source_dir})
    get_filename_component(name ${absolute} NAME)
    if(absolute IN_LIST excluded OR name IN_LIST arg_EXCLUDE)
      continue()
    endif()
    get_source_file_property(generated ${absolute} TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(definitions ${absolute} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    get_source_file_property(options ${absolute} TARGET_DIRECTORY ${target} COMPILE_OPTIONS)
    get_source_file_property(includes ${absolute} TARGET_DIRECTORY ${target} INCLUDE_DIRECTORIES)
    get_source_file_property(header_only ${absolute} TARGET_DIRECTORY ${target} HEADER_FILE_ONLY)
    # A source that two targets of one folder share is batched for each.
    get_source_file_property(batched ${absolute} TARGET_DIRECTORY ${target} ORVEL_UNITY_BATCHED)
    get_source_file_property(alone ${absolute} TARGET_DIRECTORY ${target} ORVEL_UNITY_ALONE)
    if(alone)
      continue()
    endif()
    if(batched)
      set(header_only OFF)
    endif()
    if(generated OR definitions OR options OR includes OR header_only)
      continue()
    endif()
    # A static library's member is linked only when something needs it; a
    # source it borrows from another folder (another library's own) must stay
    # a member of its own, or a batch that is needed would bring it twice.
    string(FIND "${absolute}" "${target_source_dir}/" inside)
    if(target_type STREQUAL "STATIC_LIBRARY" AND NOT inside EQUAL 0)
      continue()
    endif()
    list(APPEND batchable ${absolute})
  endforeach()

  list(LENGTH batchable count)
  if(count LESS 2)
    return()
  endif()

  get_target_property(target_binary_dir ${target} BINARY_DIR)
  set(batch_dir ${target_binary_dir}/unity/${target})
  list(JOIN batchable "\n" listed)
  file(CONFIGURE OUTPUT ${batch_dir}/sources.txt CONTENT "${listed}\n" @ONLY)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${ORVEL_UNITY_BATCHER} ${batch_dir} ${batch_size} ${batch_dir}/sources.txt
    OUTPUT_VARIABLE batch_files OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE batched)
  if(NOT batched EQUAL 0)
    message(FATAL_ERROR "unity batches of ${target}: ${ORVEL_UNITY_BATCHER} failed")
  endif()
  string(REPLACE "\n" ";" batcher_lines "${batch_files}")
  set(batch_files)
  foreach(line IN LISTS batcher_lines)
    if(line MATCHES "^batch (.*)$")
      list(APPEND batch_files ${CMAKE_MATCH_1})
    elseif(line MATCHES "^alone (.*)$")
      list(REMOVE_ITEM batchable ${CMAKE_MATCH_1})
    endif()
  endforeach()
  # A source's own edits (its file-scope names) decide its batch.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${batchable})

  # The sources stay in the target, so AUTOMOC still pairs them with their
  # headers and IDEs still list them; only the batches compile.
  set_source_files_properties(${batchable} TARGET_DIRECTORY ${target} PROPERTIES
    HEADER_FILE_ONLY ON ORVEL_UNITY_BATCHED ON)
  target_sources(${target} PRIVATE ${batch_files})
  # In a batch only the batch file is the main file, so GCC takes a class of
  # one source that holds a type of that source's anonymous namespace for one
  # declared in a header.
  set_source_files_properties(${batch_files} TARGET_DIRECTORY ${target} PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>")
endfunction()

# orvel_unity_all(<dir>...): orvel_unity on every C++ target that the
# folders and their subfolders define; ones already batched are left.
function(orvel_unity_all)
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(done ${target} ORVEL_UNITY_DONE)
      if(done OR NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      orvel_unity(${target})
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    orvel_unity_all(${subdirs})
  endforeach()
endfunction()
