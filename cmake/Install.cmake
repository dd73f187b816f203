# Installation as a desktop program: the binary (installed with its target in
# src/), its desktop entry, icon and AppStream metainfo where desktops look
# for them.
include(GNUInstallDirs)

set(VANTOR_APP_ID io.github.vantor.IpScanner)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The command-line tests run the built program, and install it.
if(VANTOR_BUILD_TESTS)
    file(GLOB cli_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/cli/*_test.cpp)
    foreach(src ${cli_tests})
        get_filename_component(stem ${src} NAME_WE)
        add_dependencies(cli_${stem} vantor-ipscan)
    endforeach()
endif()
