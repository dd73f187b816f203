#!/bin/bash
# The main window during host information over a /16 of its own subnet where
# every address answers echo and ARP but none answers NetBIOS, inside private
# network and mount namespaces that nothing leaves. PERF=1 records where the
# main thread spends its time (perf record -g) and prints the top of it.
#
#   bash bench/window_hostinfo.sh [BUILD_DIR]      (as root)
#
# Lab: the scanner is 10.241.0.1/16 on one end of a veth link, its only
# adapter; the namespace at the other end holds a local route for the whole
# /16, so every address answers. The /16 is reached through that namespace as
# a gateway (10.242.0.2): 65,534 neighbour entries would overflow the
# kernel's table, whose size only the machine's own namespace may change.
# Reverse lookups go to a resolver at 127.0.0.1 that is not there.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
program="$build/bench/bench_window_hostinfo"
[[ -x "$program" ]] || { echo "build bench_window_hostinfo first: $program" >&2; exit 2; }

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 PERF="${PERF:-}" \
        bash "$here/window_hostinfo.sh" "$build"
fi

work="$(mktemp -d /tmp/vantor-wh-XXXXXX)"
peer="vbwh-$$"
cleanup() {
    ip netns del "$peer" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
sysctl -qw net.ipv4.icmp_ratelimit=0
ip netns add "$peer"
ip link add vbwhs$$ type veth peer name vbwhp$$ netns "$peer"
ip addr add 10.241.0.1/16 dev vbwhs$$ noprefixroute
ip addr add 10.242.0.1/30 dev vbwhs$$
ip link set vbwhs$$ up
ip -n "$peer" link set lo up
ip -n "$peer" addr add 10.242.0.2/30 dev vbwhp$$
ip -n "$peer" link set vbwhp$$ up
ip route add 10.241.0.0/16 via 10.242.0.2
ip -n "$peer" route add local 10.241.0.0/16 dev lo
ip netns exec "$peer" sysctl -qw net.ipv4.conf.all.arp_ignore=0 net.ipv4.conf.vbwhp$$.arp_ignore=0
ip netns exec "$peer" sysctl -qw net.ipv4.icmp_ratelimit=0

printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/hosts" /etc/hosts
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=offscreen

if [ -n "${PERF:-}" ]; then
    perf record -q -g -o "$work/perf.data" -- "$program" 10.241.0.1 10.241.255.254 10.241.0.1
    perf report -i "$work/perf.data" --stdio --no-children --sort symbol 2>/dev/null |
        grep -E '^ +[0-9.]+%' | head -30
else
    "$program" 10.241.0.1 10.241.255.254 10.241.0.1
fi
