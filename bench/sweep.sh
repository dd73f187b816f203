#!/bin/bash
# Sweep benchmark: the scanner's whole sweep (controller, result model and
# view) beside fping and nmap over the same addresses, in one run, inside a
# private network namespace that nothing leaves.
#
#   bash bench/sweep.sh [BUILD_DIR]      (as root)
#
# Blocks:  127.0.0.1-127.0.255.254   loopback, every address answers
#          10.210.0.0/16             all-answering host behind a veth (nmap
#                                    treats loopback specially, so this is the
#                                    block to compare with nmap)
#          10.201.0.0/24             silent: routed into an ifb device
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(cd "$(dirname "$0")" && pwd)"

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n env VANTOR_BENCH_NS=1 bash "$here/sweep.sh" "$build"
fi

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
host="vbench-$$"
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
ip netns exec "$host" sysctl -qw net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_echo_ignore_broadcasts=0
ip route add 10.210.0.0/16 via 10.199.0.2
ip link add vbifb$$ type ifb
ip link set vbifb$$ up
ip route add 10.201.0.0/24 dev vbifb$$
sysctl -qw net.ipv4.icmp_ratelimit=0

export QT_QPA_PLATFORM=offscreen
TIMEFORMAT="%R %U %S"
sweep() { "$build/bench/bench_sweep" "$@" 2>&1 | tail -1; }
timed() {  # prints "wall cpu replies" of a peer command that lists live hosts one per line
    local out t
    out=$(mktemp)
    t=$( { time "$@" > "$out" 2>/dev/null; } 2>&1 ) || true
    read -r wall user sys <<< "$t"
    printf "wall_s=%s cpu_s=%.3f replied=%s\n" "$wall" "$(echo "$user + $sys" | bc)" "$(grep -c . "$out")"
    rm -f "$out"
}
nmap_up() { nmap "$@" -oG - 2>/dev/null | grep -c "Status: Up" || true; }
timed_nmap() {
    local t out
    out=$(mktemp)
    t=$( { time nmap_up "$@" > "$out"; } 2>&1 )
    read -r wall user sys <<< "$t"
    printf "wall_s=%s cpu_s=%.3f replied=%s\n" "$wall" "$(echo "$user + $sys" | bc)" "$(cat "$out")"
    rm -f "$out"
}

echo "== all-answering loopback, 127.0.0.1-127.0.255.254 (65,534 addresses) =="
printf "%-44s %s\n" "vantor, 100 workers, dead hosts, view:" "$(sweep 127.0.0.1 127.0.255.254 100 2000 dead view)"
printf "%-44s %s\n" "vantor, 40 workers, dead hosts, view:" "$(sweep 127.0.0.1 127.0.255.254 40 2000 dead view)"
printf "%-44s %s\n" "fping -r 0 -i 0:" "$(timed fping -a -q -r 0 -i 0 -g 127.0.0.1 127.0.255.254)"

echo "== all-answering host behind veth, 10.210.0.1-10.210.255.254 =="
printf "%-44s %s\n" "vantor, 100 workers, dead hosts, view:" "$(sweep 10.210.0.1 10.210.255.254 100 2000 dead view)"
printf "%-44s %s\n" "fping -r 0 -i 0:" "$(timed fping -a -q -r 0 -i 0 -g 10.210.0.1 10.210.255.254)"
printf "%-44s %s\n" "nmap -sn -PE, parallelism 256:" \
    "$(timed_nmap -n -sn -PE --max-retries 0 --min-parallelism 256 --min-hostgroup 4096 10.210.0-255.1-254)"

echo "== silent /24, 10.201.0.1-10.201.0.254, 2000 ms time-out =="
printf "%-44s %s\n" "vantor, 40 workers (floor 14 s):" "$(sweep 10.201.0.1 10.201.0.254 40 2000 dead view)"
printf "%-44s %s\n" "vantor, 255 workers (floor 2 s):" "$(sweep 10.201.0.1 10.201.0.254 255 2000 dead view)"
printf "%-44s %s\n" "fping -t 2000 -r 0 -i 0:" "$(timed fping -a -q -t 2000 -r 0 -i 0 -g 10.201.0.1 10.201.0.254)"
printf "%-44s %s\n" "nmap -sn -PE, 2000 ms, parallelism 256:" \
    "$(timed_nmap -n -sn -PE --max-retries 0 --initial-rtt-timeout 2000ms --max-rtt-timeout 2000ms --min-rtt-timeout 2000ms --min-parallelism 256 --min-hostgroup 256 10.201.0.1-254)"
