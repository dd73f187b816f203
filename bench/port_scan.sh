#!/bin/bash
# Port-scan benchmark through the command line, whole processes, beside
# `nmap -sT -Pn -n` over the same hosts and ports, alternately, in one run,
# inside a private network namespace that nothing leaves:
#
#   4 lab hosts on a bridge (10.199.0.11-14) x ports 1-1024,3389,8080; the
#   fourth host drops every SYN (its TCP answers are routed into a
#   blackhole), so each of its probes waits out its time-out;
#   24 loopback hosts (127.0.1.1-24) x ports 1-2000.
#
# About one port in six listens on every host (bench_port_scan serve); both
# scanners must find the same open ports.
#
#   bash bench/port_scan.sh [BUILD_DIR]      (as root; RUNS=5 by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
program="$build/src/vantor-ipscan"
serve="$build/bench/bench_port_scan"
for binary in "$program" "$serve"; do
    [[ -x "$binary" ]] || { echo "build $(basename "$binary") first: $binary" >&2; exit 2; }
done
command -v nmap >/dev/null || { echo "nmap is not installed" >&2; exit 2; }

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n env VANTOR_BENCH_NS=1 bash "$here/port_scan.sh" "$build"
fi
source "$here/lib.sh"
runs="${RUNS:-5}"
ulimit -n "$(ulimit -Hn)"  # about 8,000 listening sockets

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
hosts=()
fifo=$(mktemp -u)
mkfifo "$fifo"
cleanup() {
    exec 3>&- || true  # the listeners end when their input closes
    wait 2>/dev/null || true
    for ns in "${hosts[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -f "$fifo" "$fifo".ready*
}
trap cleanup EXIT

# Starts a listener (in namespace $1, or here when empty) and waits until it listens.
listeners=0
start_listener() {
    local ns="$1" ready="$fifo.ready$listeners"
    shift
    listeners=$((listeners + 1))
    if [ -n "$ns" ]; then
        ip netns exec "$ns" "$serve" serve "$@" < "$fifo" > "$ready" 3>&- &
    else
        "$serve" serve "$@" < "$fifo" > "$ready" 3>&- &
    fi
    if [ "$listeners" = 1 ]; then exec 3> "$fifo"; fi
    for _ in $(seq 100); do grep -q listening "$ready" 2>/dev/null && return; sleep 0.1; done
    echo "listener $* did not start" >&2
    exit 1
}

ip link add vbbr$$ type bridge
ip addr add 10.199.0.1/24 dev vbbr$$
ip link set vbbr$$ up
lab_ports="1-1024,3389,8080"
for n in 1 2 3 4; do
    ns="vbport-$$-$n"
    hosts+=("$ns")
    ip netns add "$ns"
    ip link add vbp$$x$n type veth peer name vbh$n netns "$ns"
    ip link set vbp$$x$n master vbbr$$ up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add 10.199.0.1$n/24 dev vbh$n
    ip -n "$ns" link set vbh$n up
    if [ "$n" = 4 ]; then
        ip -n "$ns" rule add pref 10 ipproto tcp lookup 100
        ip -n "$ns" route add blackhole default table 100
    fi
    start_listener "$ns" "10.199.0.1$n" 1 "$lab_ports"
done
start_listener "" 127.0.1.1 24 1-2000

ours_open() {  # open ports in the command line's CSV, read by its "Port" column
    eval "$1" 2>/dev/null | python3 -c '
import csv, sys
rows = csv.DictReader(sys.stdin)
print(sum(len(row["Port"].split(",")) for row in rows if row["Port"]))'
}
nmap_open() {  # open ports in nmap's grepable output
    eval "$1" 2>/dev/null | grep -o "/open/" | wc -l
}

port_pair() {  # title, range for vantor, range for nmap, ports, workers
    local title="$1" range="$2" targets="$3" ports="$4" workers="$5"
    local ours="$program $range --ports $ports --threads $workers --no-info --no-save -q --format csv"
    local peer="nmap -sT -Pn -n -p $ports $targets -oG -"
    echo "== $title =="
    compare "$runs" vantor "$ours" nmap "$peer"
    # Counted from one more run of the very commands timed.
    echo "  open ports found: vantor $(ours_open "$ours"), nmap $(nmap_open "$peer")"
}

port_pair "4 lab hosts (one drops SYNs) x ports $lab_ports" \
    10.199.0.11-10.199.0.14 10.199.0.11-14 "$lab_ports" 4
port_pair "24 loopback hosts x ports 1-2000" 127.0.1.1-127.0.1.24 127.0.1.1-24 1-2000 24
