# `cpack -G DEB` in the build folder makes a Debian package of what
# cmake/Install.cmake installs, below /usr.

set(CPACK_PACKAGE_NAME vantor-ipscan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Vantor developers")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://vantor.github.io/ipscan/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "survey the hosts of a local IPv4 network")
# The extended description, in lines short enough for package tools.
set(CPACK_PACKAGE_DESCRIPTION [=[
Vantor IP Scanner pings every address of a range or of a hand-made list
with a pool of worker threads and lists the hosts that answer. For each
of them it finds the host name and, on the local subnet, the NetBIOS
workgroup, computer name, logged-on user and MAC address; it can then
probe a list of TCP ports on every host that answered.

Results sort by any column and export to a text file, and the scan can
repeat itself every few minutes. The same scan runs from a terminal,
writing text, CSV, JSON or a plain list of the hosts that answer.]=])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(VANTOR_PACKAGE_MAINTAINER "The Vantor developers <vantor-ipscan@users.noreply.github.com>"
    CACHE STRING "Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${VANTOR_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the binary links come from dpkg-shlibdeps. Added by hand are
# the plugins Qt loads at run time, which it cannot see: the platform plugins
# (a window needs one) and the SVG icon engine for the program's icon (its
# own package from Debian 13 on, inside libqt6svg6 on Debian 12), and Qt SQL's
# SQLite driver for the scan history.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, qt6-svg-plugins | libqt6svg6, libqt6sql6-sqlite")
# The IEEE's registry of MAC address blocks, and a font for the CJK text the
# results can hold ("[不知]", names from the network).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ieee-data, fonts-noto-cjk | fonts-wqy-microhei")

set(CPACK_GENERATOR DEB)
include(CPack)
