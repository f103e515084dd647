# Vue 3, the production global build with the template compiler, from the
# package published on npm (integrity checked by fetch-npm-source). The web
# console serves it as one of its built-in files, so the page needs no
# public host at run time.
set(VUE_VERSION 3.5.45)
set(VUE_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/vue" CACHE PATH "Unpacked npm package vue")
set(VUE_GLOBAL_BUILD "${VUE_SOURCE_DIR}/dist/vue.global.prod.js")

if(NOT EXISTS "${VUE_GLOBAL_BUILD}")
  execute_process(
    COMMAND "${CMAKE_SOURCE_DIR}/scripts/fetch-npm-source" vue ${VUE_VERSION} "${VUE_SOURCE_DIR}"
    RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0 OR NOT EXISTS "${VUE_GLOBAL_BUILD}")
    message(FATAL_ERROR "Could not fetch Vue ${VUE_VERSION} (run scripts/bootstrap)")
  endif()
endif()
