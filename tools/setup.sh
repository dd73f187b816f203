#!/bin/bash
# Installs what the project needs on Debian 12, builds it, and then runs the
# program ("run") or every test ("test"). Run it as root from the repository root.
set -euo pipefail
cd "$(dirname "$0")/.."

mode="${1:-run}"
build_dir="${BUILD_DIR:-build}"

packages=(
    cmake ninja-build g++ pkg-config bash-completion
    qt6-base-dev qt6-base-dev-tools libgl-dev libqt6svg6 libqt6sql6-sqlite libsqlite3-dev
    # A scan history on a PostgreSQL server: Qt's driver, and libpq for COPY.
    libqt6sql6-psql libpq-dev
    libjpeg-dev iproute2 procps
    # The neighbour table over netlink, and the IEEE registry for vendors.
    libmnl-dev ieee-data
    # Changes published to MQTT brokers.
    libmosquitto-dev
    # "[不知]" and the full-width colon of the port status: the smallest
    # Debian font that has them.
    fonts-wqy-microhei
)
test_packages=(
    libgtest-dev libgmock-dev libbenchmark-dev
    fping nmap nbtscan samba samba-common-bin dnsmasq-base avahi-daemon
    xvfb xauth xdotool x11-utils imagemagick
    # The clipboard as another program reads it, in the end-to-end test.
    xsel
    # A private session bus for the notice tests; the accessibility bus the
    # end-to-end test reads the window through.
    dbus-daemon at-spi2-core
    # A real PostgreSQL 15 server for the history's server tests.
    postgresql
    # A real broker and subscriber for the watch's MQTT tests.
    mosquitto mosquitto-clients
    # systemd-analyze, which verifies the watch's user unit.
    systemd
    clang libclang-rt-14-dev python3
    # Self-signed certificates for the TLS servers of the port-reading tests.
    openssl
    desktop-file-utils appstream
    dpkg-dev file lintian man-db
)

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        apt-get update -qq
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
    fi
}

build() {
    cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" "$@"
    cmake --build "$build_dir" -j"$(nproc)"
}

case "$mode" in
    run)
        install_missing "${packages[@]}"
        build -DBUILD_TESTING=OFF
        exec "$build_dir/src/vantor-ipscan"
        ;;
    test)
        install_missing "${packages[@]}" "${test_packages[@]}"
        build -DVANTOR_WERROR=ON
        ctest --test-dir "$build_dir" --output-on-failure -j"$(nproc)"
        ;;
    *)
        echo "usage: $0 run|test" >&2
        exit 2
        ;;
esac
