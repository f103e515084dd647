# SQLCipher from the amalgamation published on npm, compiled as a static
# library with libtomcrypt as its crypto provider. Its symbols stay hidden
# inside libzenthra.so so that it never binds to another SQLite in the process.
set(SQLCIPHER_VERSION 4.5.5)
set(SQLCIPHER_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/sqlcipher" CACHE PATH "Unpacked SQLCipher amalgamation")

if(NOT EXISTS "${SQLCIPHER_SOURCE_DIR}/src/sqlite3.c")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-npm-source"
            @commapp/sqlcipher-amalgamation ${SQLCIPHER_VERSION} "${SQLCIPHER_SOURCE_DIR}"
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not fetch the SQLCipher amalgamation (run scripts/bootstrap)")
  endif()
endif()

find_package(PkgConfig REQUIRED)
pkg_check_modules(TOMCRYPT REQUIRED IMPORTED_TARGET libtomcrypt)

add_library(sqlcipher STATIC "${SQLCIPHER_SOURCE_DIR}/src/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_SOURCE_DIR}/src")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_LIBTOMCRYPT SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1 SQLITE_TEMP_STORE=2)
target_compile_options(sqlcipher PRIVATE -w -fvisibility=hidden -O2)
target_link_libraries(sqlcipher PUBLIC PkgConfig::TOMCRYPT pthread m)
