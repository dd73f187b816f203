# Installation as a desktop program: the binary (installed with its target in
# src/), its desktop entry, icon and AppStream metainfo where desktops look
# for them, the manual page, shell completion and the documents a
# distribution ships with every package. Every path is relative to the
# install prefix (GNUInstallDirs, included at the top).

set(VANTOR_APP_ID io.github.vantor.IpScanner)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${PROJECT_SOURCE_DIR}/data/${VANTOR_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The manual page (its header names the version) and the change log go out
# compressed as distributions ship them; -n leaves out names and times, so
# that rebuilds give the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/docs/vantor-ipscan.1.in ${PROJECT_BINARY_DIR}/doc/vantor-ipscan.1
               @ONLY)
set(compressed_docs)
foreach(doc ${PROJECT_BINARY_DIR}/doc/vantor-ipscan.1 ${PROJECT_SOURCE_DIR}/data/changelog)
    get_filename_component(name ${doc} NAME)
    set(output ${PROJECT_BINARY_DIR}/doc/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND gzip -9n -c ${doc} > ${output}
        DEPENDS ${doc}
        COMMENT "Compressing ${name}"
        VERBATIM)
    list(APPEND compressed_docs ${output})
endforeach()
add_custom_target(vantor_docs ALL DEPENDS ${compressed_docs})
install(FILES ${PROJECT_BINARY_DIR}/doc/vantor-ipscan.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/doc/changelog.gz ${PROJECT_SOURCE_DIR}/data/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Bash completion goes where bash-completion looks for it, as its pkg-config
# file says, but below this install's own prefix: the file's path is that of
# the build machine, and a staged or /usr/local install must not write there.
set(bash_completion_dir ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
    pkg_get_variable(bash_completion_datadir bash-completion datadir)
    pkg_get_variable(bash_completion_completionsdir bash-completion completionsdir)
    string(LENGTH "${bash_completion_datadir}/" datadir_length)
    string(SUBSTRING "${bash_completion_completionsdir}" 0 ${datadir_length} head)
    if(bash_completion_datadir AND head STREQUAL "${bash_completion_datadir}/")
        string(SUBSTRING "${bash_completion_completionsdir}" ${datadir_length} -1 below_datadir)
        set(bash_completion_dir ${CMAKE_INSTALL_DATADIR}/${below_datadir})
    endif()
endif()
set(VANTOR_BASH_COMPLETION_DIR ${bash_completion_dir} CACHE PATH
    "Bash completion folder, relative to the install prefix")
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/vantor-ipscan.bash
        DESTINATION ${VANTOR_BASH_COMPLETION_DIR} RENAME vantor-ipscan)
# Debian's zsh reads packaged completions from vendor-completions; other
# distributions name site-functions here.
set(VANTOR_ZSH_COMPLETION_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions CACHE PATH
    "Zsh completion folder, relative to the install prefix")
install(FILES ${PROJECT_SOURCE_DIR}/data/completion/_vantor-ipscan
        DESTINATION ${VANTOR_ZSH_COMPLETION_DIR})

# The tests that run or install the built program wait for it.
if(BUILD_TESTING)
    file(GLOB install_tests CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/cli/*_test.cpp
         ${PROJECT_SOURCE_DIR}/tests/package/*_test.cpp)
    foreach(src ${install_tests})
        get_filename_component(stem ${src} NAME_WE)
        get_filename_component(folder ${src} DIRECTORY)
        get_filename_component(layer ${folder} NAME)
        add_dependencies(${layer}_${stem} vantor-ipscan vantor_docs)
    endforeach()
endif()

# The systemd user unit template of a watch, not enabled. Its program path is
# made at install time, from the prefix installed to (cpack's /usr included).
set(watch_unit ${PROJECT_BINARY_DIR}/data/vantor-ipscan-watch@.service)
install(CODE "
    set(VANTOR_INSTALLED_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
    configure_file(\"${PROJECT_SOURCE_DIR}/data/vantor-ipscan-watch@.service.in\"
                   \"${watch_unit}\" @ONLY)")
set(VANTOR_SYSTEMD_USER_UNIT_DIR lib/systemd/user CACHE PATH
    "systemd user unit folder, relative to the install prefix")
install(FILES ${watch_unit} DESTINATION ${VANTOR_SYSTEMD_USER_UNIT_DIR})
