# The test programs' own code is compiled at a light optimisation level.
# GoogleTest's assertion macros expand to much code, and optimising it at the
# release level doubles the compile time of the suite for nothing: the code
# under test lives in the libraries and keeps the release flags, and the
# benchmarks (bench/) are not test programs. A test program is an executable
# whose name ends in "_tests".
#
# orvel_test_optimisation_all(<dir>...): every such executable that the
# folders and their subfolders define. ORVEL_TEST_OPTIMISATION empty keeps the
# build type's own level.
set(ORVEL_TEST_OPTIMISATION "-O1" CACHE STRING "Optimisation flag for the test programs' own sources")

function(orvel_test_optimisation_all)
  if(NOT ORVEL_TEST_OPTIMISATION)
    return()
  endif()
  foreach(dir IN LISTS ARGN)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests$")
        # After the build type's flags on the command line, so it wins.
        target_compile_options(${target} PRIVATE ${ORVEL_TEST_OPTIMISATION})
      endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    orvel_test_optimisation_all(${subdirs})
  endforeach()
endfunction()
