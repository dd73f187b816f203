#!/bin/bash
# Takes docs/screenshot-scan.png: the real program in a virtual X server, with
# a settings file of its own, scanning a small lab of hosts built here inside
# private network and mount namespaces, so that nothing can leave the machine.
#
#   tools/screenshot.sh [output.png]     as root; BUILD_DIR=build by default
#   SCAN=0 tools/screenshot.sh           the idle window, without a scan
#   FONT_POINTS=12 DEFAULT_WINDOW=1 tools/screenshot.sh docs/screenshot-scan-12pt.png
#       the desktop's 9-point font drawn at 12 points' size (the logical
#       DPI raised to match, the window's pixels unscaled), and the window at
#       the size it opens with, its columns as the scan left them (no Auto Size)
#
# The lab (10.77.0.0/24 on a bridge; the scanner is 10.77.0.1):
#   .10 FILESERVER, .11 PC-ANNA   Samba's nmbd, workgroup OFFICE; .10 listens on 22, 139, 445
#   .12 printer.lab               no NetBIOS, a name in the hosts file, 9100 open, HP prefix
#   .13 nas.lab                   no NetBIOS, 22 and 80 open, Synology prefix
#   .14                           drops echo requests (found by ARP), Apple prefix
#   .15 pi.lab                    Raspberry Pi prefix, 22 open
#
# Needs: xvfb xauth xdotool x11-utils imagemagick samba python3, util-linux's unshare.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ "${1:-}" != "--inside" ]]; then
    out="$(realpath -m "${1:-docs/screenshot-scan.png}")"
    for tool in Xvfb xdotool xwininfo import unshare nmbd python3; do
        command -v "$tool" >/dev/null || {
            echo "missing $tool: apt-get install xvfb xauth xdotool x11-utils imagemagick" >&2
            exit 1
        }
    done
    [[ $EUID -eq 0 ]] || { echo "run as root: the lab needs network namespaces" >&2; exit 1; }
    # Private network and mount namespaces: only the lab exists inside, and the
    # lab's hosts file is bound over /etc/hosts for this run alone.
    exec unshare --net --mount --propagation private -- "$0" --inside "$out"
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
tag="shot$$"
hosts=()
pids=()
cleanup() {
    [[ -n "$program_pid" ]] && kill "$program_pid" 2>/dev/null || true
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    for ns in "${hosts[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# The scanner's interface, named as a desktop's usually is: the window's
# interface choice shows it. The namespace is this run's own.
ip link add eth0 type bridge
ip addr add 10.77.0.1/24 dev eth0
ip link set eth0 up

lab_host() {  # octet mac
    local ns="$tag-$1"
    ip netns add "$ns"
    hosts+=("$ns")
    ip link add "${tag}v$1" type veth peer name eth0 netns "$ns"
    ip link set "${tag}v$1" master eth0 up
    ip -n "$ns" link set lo up
    ip -n "$ns" link set eth0 address "$2"
    ip -n "$ns" addr add "10.77.0.$1/24" dev eth0
    ip -n "$ns" link set eth0 up
}
# Accepts connections on the ports given until the lab goes.
listen() {  # octet port...
    ip netns exec "$tag-$1" python3 -c '
import socket, sys, select
socks = []
for port in sys.argv[2:]:
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((sys.argv[1], int(port))); s.listen(64); socks.append(s)
while True:
    for s in select.select(socks, [], [])[0]:
        s.accept()[0].close()
' "10.77.0.$1" "${@:2}" &
    pids+=($!)
}
nmbd_host() {  # octet name
    local dir="$work/nmbd-$1"
    mkdir -p "$dir"/{state,lock,cache,pid,private,ncalrpc}
    cat > "$dir/smb.conf" <<CONF
[global]
  netbios name = $2
  workgroup = OFFICE
  interfaces = 10.77.0.$1/24
  bind interfaces only = yes
  local master = no
  domain master = no
  preferred master = no
  disable netbios = no
  state directory = $dir/state
  lock directory = $dir/lock
  cache directory = $dir/cache
  pid directory = $dir/pid
  private dir = $dir/private
  ncalrpc dir = $dir/ncalrpc
  log file = $dir/log.%m
CONF
    ip netns exec "$tag-$1" nmbd -F --no-process-group -s "$dir/smb.conf" &
    pids+=($!)
}

lab_host 10 00:0c:29:4f:8e:35
lab_host 11 52:54:00:12:34:11
lab_host 12 3c:d9:2b:0a:51:7e
lab_host 13 00:11:32:6d:20:c4
lab_host 14 f0:18:98:33:a1:09
lab_host 15 b8:27:eb:5c:19:e2
ip netns exec "$tag-14" sysctl -qw net.ipv4.icmp_echo_ignore_all=1
nmbd_host 10 FILESERVER
nmbd_host 11 PC-ANNA
listen 10 22 139 445
listen 12 9100
listen 13 22 80
listen 15 22
printf '%s\n' '127.0.0.1 localhost' '10.77.0.12 printer.lab' '10.77.0.13 nas.lab' \
    '10.77.0.15 pi.lab' > "$work/hosts"
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf
# nmbd answers within a few seconds of its start; the picture waits for both.
for octet in 10 11; do
    for _ in $(seq 50); do
        nmblookup -A "10.77.0.$octet" 2>/dev/null | grep -q '<00>' && break
        sleep 0.2
    done
done

# The program keeps "options.ini" beside itself when it may write there: a
# copy in a scratch folder runs with the settings written here, and the
# single-instance socket (in TMPDIR) is private to this run too.
cp "$program" "$work/vantor-ipscan"
window_keys=('State=1' 'Width=960' 'Height=400')
[[ "${DEFAULT_WINDOW:-0}" == "1" ]] && window_keys=()
printf '%s\r\n' '[Options]' 'FirstIP=10.77.0.1' 'EndIP=10.77.0.30' 'Show Dead Host=0' \
    'Scan Port=1' 'Port=22,80,139,445,9100' 'IP Timeout=1000' \
    '[Window]' "${window_keys[@]}" > "$work/options.ini"

Xvfb -displayfd 3 -screen 0 1400x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    sleep 0.1
done
[[ -s "$work/display" ]] || { echo "Xvfb did not start:" >&2; cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
if [[ -n "${FONT_POINTS:-}" ]]; then
    # Qt's own desktop font is 9 points at 96 dpi; the same font at N points
    # is 9 points at N/9 times the dpi. Scaling stays off, so that only the
    # text grows, as it does when a desktop's font is set larger.
    export QT_FONT_DPI=$((96 * FONT_POINTS / 9)) QT_ENABLE_HIGHDPI_SCALING=0
fi

TMPDIR="$work" XDG_DATA_HOME="$work/data" "$work/vantor-ipscan" >"$work/program.log" 2>&1 &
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
    # Sweep, host information and port scan of the lab's 30 addresses.
    sleep "${SCAN_SECONDS:-12}"
    if [[ "${DEFAULT_WINDOW:-0}" != "1" ]]; then
        # View, Auto Size Columns: every cell shown whole.
        xdotool key --window "$window" ctrl+shift+a
        sleep 0.5
    fi
    # The pointer away from the rows, so that no row shows hovered.
    xdotool mousemove 0 0
fi
xwininfo -id "$window" | grep -E 'Width|Height'
mkdir -p "$(dirname "$out")"
import -window "$window" "$out"
echo "saved $out"
