# Qt's test library gives every target that links it its source and build
# folders as absolute paths in two definitions (for QFINDTESTDATA, which
# nothing here uses). The paths differ from checkout to checkout, so the
# compiler cache could never serve a fresh clone's test programs (CI builds
# a new clone each time). orvel_qt_test_without_folders() keeps the library's
# own definition only; call it after find_package(Qt6 ... Test) in each folder
# that finds Qt's test library.
function(orvel_qt_test_without_folders)
  if(TARGET Qt6::Test)
    set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
  endif()
endfunction()
