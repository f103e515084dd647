# `cmake --install`: the program as a Linux desktop installs it.
#
#   <prefix>/lib/orvel/Orvel                 the host program
#   <prefix>/lib/orvel/data/app.so           the UI library, where the host's engine looks (data/ beside the program)
#   <prefix>/lib/orvel/data/free_streams_notice.html
#   <prefix>/lib/orvel/libzenthra.so         the core; its web console's files are built into it
#   <prefix>/bin/Orvel                       a link to the program
#   <prefix>/share/applications, icons/hicolor/scalable/apps, metainfo: the desktop entry, icon and AppStream data
#
# The host finds data/ beside its own file (the link resolved), and app.so
# opens the core by bare name through its RUNPATH ($ORIGIN/..), so an
# installed tree needs no setting and can be moved as a whole. Everything is
# in the component `orvel`; the tests and benchmarks install nothing.
include(GNUInstallDirs)

set(orvel_install_dir ${CMAKE_INSTALL_LIBDIR}/orvel)
set(orvel_app_id org.orvel.Orvel)

install(TARGETS Orvel RUNTIME DESTINATION ${orvel_install_dir} COMPONENT orvel)
install(TARGETS zenthra LIBRARY DESTINATION ${orvel_install_dir} COMPONENT orvel)
install(TARGETS app LIBRARY DESTINATION ${orvel_install_dir}/data COMPONENT orvel)
set_target_properties(app PROPERTIES INSTALL_RPATH "$ORIGIN/..")
install(FILES ${CMAKE_SOURCE_DIR}/ui/free_streams/free_streams_notice.html
        DESTINATION ${orvel_install_dir}/data COMPONENT orvel)

# The link in bin/ is relative, so it points into the same prefix wherever
# the tree is installed (DESTDIR included).
file(RELATIVE_PATH orvel_link_target /${CMAKE_INSTALL_BINDIR} /${orvel_install_dir}/Orvel)
install(CODE "
  set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/Orvel\")
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  message(STATUS \"Installing: \${link}\")
  file(CREATE_LINK \"${orvel_link_target}\" \"\${link}\" SYMBOLIC)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${link}\")
" COMPONENT orvel)

# The release of the metainfo is this version, dated when the build is
# configured (or by SOURCE_DATE_EPOCH, as the about dialog's build time).
string(TIMESTAMP ORVEL_RELEASE_DATE "%Y-%m-%d" UTC)
configure_file(${CMAKE_SOURCE_DIR}/packaging/${orvel_app_id}.metainfo.xml
               ${CMAKE_BINARY_DIR}/packaging/${orvel_app_id}.metainfo.xml @ONLY)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${orvel_app_id}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT orvel)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${orvel_app_id}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT orvel)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${orvel_app_id}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT orvel)
