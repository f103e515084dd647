# The full licence texts of the components the program is built on, as this
# system's packages ship them (/usr/share/doc/<package>/copyright, and the
# common licence text each one points to), or, for what is built from
# fetched sources, the licence file of those sources (an absolute path in
# place of the package), gathered when the build is configured into one
# generated file that the acknowledgements page's source may include
# (ORVEL_LICENCE_TEXTS). A package or file missing here gives an empty text.
if(NOT SQLCIPHER_SOURCE_DIR)
  set(SQLCIPHER_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/sqlcipher")
endif()
if(NOT VUE_SOURCE_DIR)
  set(VUE_SOURCE_DIR "${CMAKE_BINARY_DIR}/_deps/vue")
endif()
set(orvel_licence_components
  "Qt|libqt6core6|LGPL-3"
  "libcurl|libcurl4|"
  "simdjson|libsimdjson14|Apache-2.0"
  "SQLite|libsqlite3-0|"
  "SQLCipher|${SQLCIPHER_SOURCE_DIR}/LICENSE|"
  "libtomcrypt|libtomcrypt1|"
  "OpenSSL|libssl3|Apache-2.0"
  "zlib|zlib1g|"
  "yajl|libyajl2|"
  "pugixml|libpugixml1v5|"
  "libqrencode|libqrencode4|LGPL-2.1"
  "libsecret|libsecret-1-0|LGPL-2.1"
  "GLib|libglib2.0-0|LGPL-2.1"
  "LibVLC|libvlc5|LGPL-2.1"
  "Vue|${VUE_SOURCE_DIR}/LICENSE|"
  "Roboto|fonts-roboto-unhinted|Apache-2.0"
  "DejaVu fonts|fonts-dejavu-core|"
  "Symbola|fonts-symbola|"
  "Material Icons|fonts-material-design-icons-iconfont|Apache-2.0")
set(orvel_licence_out "${CMAKE_CURRENT_BINARY_DIR}/generated/acknowledgement_licences.inc")
set(orvel_licence_text "// Generated when the build is configured; see ui/minidoc/licence_texts.cmake.\n")
foreach(entry IN LISTS orvel_licence_components)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 component)
  list(GET fields 1 package)
  list(GET fields 2 common)
  set(body "")
  if(IS_ABSOLUTE "${package}")
    set(copyright "${package}")
  else()
    set(copyright "/usr/share/doc/${package}/copyright")
  endif()
  if(EXISTS "${copyright}")
    file(READ "${copyright}" body)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${copyright}")
    if(common AND EXISTS "/usr/share/common-licenses/${common}")
      file(READ "/usr/share/common-licenses/${common}" licence)
      string(APPEND body "\n${licence}")
    endif()
  endif()
  # A raw literal: the texts are quoted as they stand.
  string(REPLACE ")orvel_licence\"" ") orvel_licence\"" body "${body}")
  string(APPEND orvel_licence_text "{\"${component}\", R\"orvel_licence(${body})orvel_licence\"},\n")
endforeach()
# Written as it stands (no @VAR@ substitution), and touched only when it changed.
file(WRITE "${orvel_licence_out}.part" "${orvel_licence_text}")
configure_file("${orvel_licence_out}.part" "${orvel_licence_out}" COPYONLY)
# Only the page's own file sees the texts (the other files' flags stay as
# they are).
set_source_files_properties(minidoc/acknowledgements_page.cpp PROPERTIES
  COMPILE_DEFINITIONS "ORVEL_LICENCE_TEXTS=\"${orvel_licence_out}\""
  OBJECT_DEPENDS "${orvel_licence_out}")
