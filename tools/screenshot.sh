#!/bin/bash
# Takes docs/screenshot.png: the real program in a virtual X server, with a
# settings file of its own (range 127.0.0.1 to 127.0.0.254), scanning
# loopback inside a private network namespace so that nothing can leave the
# machine.
#
#   tools/screenshot.sh [output.png]     BUILD_DIR=build by default
#   SCAN=0 tools/screenshot.sh           the idle window, without a scan
#
# Needs: xvfb xauth xdotool x11-utils imagemagick, and util-linux's unshare.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != "--inside" ]]; then
    out="$(realpath -m "${1:-docs/screenshot.png}")"
    for tool in Xvfb xdotool xwininfo import unshare; do
        command -v "$tool" >/dev/null || {
            echo "missing $tool: apt-get install xvfb xauth xdotool x11-utils imagemagick" >&2
            exit 1
        }
    done
    # A private network namespace: only its own loopback exists inside.
    if [[ $EUID -eq 0 ]]; then
        exec unshare --net -- "$0" --inside "$out"
    else
        exec unshare --net --map-root-user -- "$0" --inside "$out"
    fi
fi

out="$2"
program="${BUILD_DIR:-build}/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build the program first: $program is missing" >&2; exit 1; }

ip link set lo up
# Lets the program use unprivileged ICMP sockets in this namespace.
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range 2>/dev/null || true

work="$(mktemp -d)"
xvfb_pid=""
program_pid=""
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# The program keeps "options.ini" beside itself when it may write there: a
# copy in a scratch folder runs with the settings written here, and the
# single-instance socket (in TMPDIR) is private to this run too.
cp "$program" "$work/vantor-ipscan"
printf '%s\r\n' '[Options]' 'FirstIP=127.0.0.1' 'EndIP=127.0.0.254' 'Show Dead Host=0' \
    '[Window]' 'State=1' 'Width=800' 'Height=520' > "$work/options.ini"

Xvfb -displayfd 3 -screen 0 1024x640x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

TMPDIR="$work" "$work/vantor-ipscan" >"$work/program.log" 2>&1 &
program_pid=$!

window="$(timeout 20 xdotool search --sync --onlyvisible --name 'Vantor IP Scanner' | head -n 1)" || {
    echo "the window did not appear:" >&2
    cat "$work/program.log" >&2
    exit 1
}
sleep 1
if [[ "${SCAN:-1}" != "0" ]]; then
    xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key --window "$window" ctrl+alt+s
    # Sweep, host names and NetBIOS queries of 254 loopback addresses.
    sleep "${SCAN_SECONDS:-35}"
fi
xwininfo -id "$window" | grep -E 'Width|Height'
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "saved $out"
