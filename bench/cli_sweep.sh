#!/bin/bash
# Sweep benchmark through the command line, whole processes, beside
# `fping -a -q -r 0 -i 0` over the same addresses, alternately, in one run,
# inside a private network namespace that nothing leaves:
#
#   all-answering /16 behind a veth link (10.210.0.0/16), 100 workers,
#   host information and port scan off;
#   the same over loopback (127.0.0.0/16);
#   a silent /24 (10.201.0.0/24, routed into an ifb device), 40 workers and
#   2000 ms time-outs, one echo at a time per worker: the floor is
#   (254 div 40 + 1) x 2 s = 14 s; and with the default 64 in flight: 2 s;
#   peak memory of the /16 sweep (/usr/bin/time -v).
#
#   bash bench/cli_sweep.sh [BUILD_DIR]      (as root; RUNS=5 by default)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
program="$build/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build vantor-ipscan first: $program" >&2; exit 2; }
command -v fping >/dev/null || { echo "fping is not installed" >&2; exit 2; }

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n env VANTOR_BENCH_NS=1 bash "$here/cli_sweep.sh" "$build"
fi
source "$here/lib.sh"
runs="${RUNS:-5}"

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
sysctl -qw net.ipv4.icmp_ratelimit=0
host="vbsweep-$$"
cleanup() { ip netns del "$host" 2>/dev/null || true; }
trap cleanup EXIT
ip netns add "$host"
ip link add vbscan$$ type veth peer name vbhost$$ netns "$host"
ip addr add 10.199.0.1/24 dev vbscan$$
ip link set vbscan$$ up
ip -n "$host" link set lo up
ip -n "$host" addr add 10.199.0.2/24 dev vbhost$$
ip -n "$host" link set vbhost$$ up
ip -n "$host" route add local 10.210.0.0/16 dev lo
ip netns exec "$host" sysctl -qw net.ipv4.icmp_ratelimit=0
ip route add 10.210.0.0/16 via 10.199.0.2
ip link add vbifb$$ type ifb
ip link set vbifb$$ up
ip route add 10.201.0.0/24 dev vbifb$$

options="--no-info --no-ports --no-save -q --alive --format csv"

sweep_pair() {  # title, block, workers, time-out ms[, more options of ours]
    local title="$1" block="$2" workers="$3" timeout="$4" more="${5:-}"
    local ours="$program $block --threads $workers --timeout $timeout $more $options"
    # fping timed in its fastest form, printing nothing (-a, which lists the
    # answering hosts as ours does, costs it about a tenth more).
    local peer="fping -q -t $timeout -r 0 -i 0 -g $block"
    echo "== $title =="
    compare "$runs" vantor "$ours" fping "$peer"
    # Counted from one more run of each, fping's with -a to list what it found.
    local ours_found peer_found
    ours_found=$(eval "$ours" 2>/dev/null | tail -n +2 | grep -c . || true)
    peer_found=$(eval "${peer/fping -q/fping -a -q}" 2>/dev/null | grep -c . || true)
    echo "  hosts found: vantor $ours_found, fping $peer_found (vantor passes over addresses ending in .0 and 255)"
}

sweep_pair "all-answering /16 behind a veth link, 100 workers, host information off" \
    10.210.0.0/16 100 2000
sweep_pair "all-answering /16 on loopback, 100 workers, host information off" \
    127.0.0.0/16 100 2000
sweep_pair "silent /24, 40 workers, 2000 ms, one echo at a time (floor 14 s)" 10.201.0.0/24 40 2000 \
    "--in-flight 1"
sweep_pair "silent /24, 40 workers, 2000 ms, 64 in flight (the default)" 10.201.0.0/24 40 2000

echo "== peak memory of the /16 sweep (goal: under 64 MB) =="
peak=$( { /usr/bin/time -v $program 10.210.0.0/16 --threads 100 --timeout 2000 $options >/dev/null; } 2>&1 |
    awk -F': ' '/Maximum resident set size/ { print $2 }')
printf "  \$ /usr/bin/time -v %s 10.210.0.0/16 --threads 100 --timeout 2000 %s\n" "$program" "$options"
printf "  peak %.1f MB\n" "$(echo "$peak / 1024" | bc -l)"
