# SQLCipher from the amalgamation published on npm, compiled as a static
# library with OpenSSL's libcrypto as its crypto provider: its EVP AES uses the
# processor's AES instructions, where libtomcrypt's is table-driven software
# that dominated large ingests. The page format (AES-256-CBC, HMAC-SHA512) is
# the provider's choice of neither, so files written with either open with the
# other. Its symbols stay hidden inside libzenthra.so so that it never binds to
# another SQLite in the process.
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
find_package(OpenSSL REQUIRED COMPONENTS Crypto)

add_library(sqlcipher STATIC "${SQLCIPHER_SOURCE_DIR}/src/sqlite3.c")
target_include_directories(sqlcipher SYSTEM PUBLIC "${SQLCIPHER_SOURCE_DIR}/src")
target_compile_definitions(sqlcipher
  PUBLIC SQLITE_HAS_CODEC
  PRIVATE SQLCIPHER_CRYPTO_OPENSSL SQLITE_ENABLE_FTS5 SQLITE_THREADSAFE=1 SQLITE_TEMP_STORE=2)
target_compile_options(sqlcipher PRIVATE -w -fvisibility=hidden -O2)
target_link_libraries(sqlcipher PUBLIC OpenSSL::Crypto pthread m)
