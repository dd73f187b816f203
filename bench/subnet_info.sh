#!/bin/bash
# Host information over a block of the scanner's own subnet where every
# address answers echo and ARP but none answers NetBIOS: the command line with
# host information on (the default), whole processes, beside `nbtscan` over
# the same block, alternately, in one run, inside private network and mount
# namespaces that nothing leaves.
#
#   bash bench/subnet_info.sh [BUILD_DIR]      (as root; RUNS=5 by default)
#
# Lab: the scanner is 10.240.0.1/20 on one end of a veth link, its first (and
# only) adapter. The namespace at the other end (10.240.0.2/20) holds local
# routes for 10.240.1.0/24 and 10.240.4.0/22, so it answers echo and ARP for
# every address of both blocks, and nothing listens on port 137.
# Reverse lookups go to a resolver at 127.0.0.1 that is not there, so they
# fail at once instead of leaving the lab.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
program="$build/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build vantor-ipscan first: $program" >&2; exit 2; }
for tool in nbtscan fping; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 bash "$here/subnet_info.sh" "$build"
fi
source "$here/lib.sh"
runs="${RUNS:-5}"

work="$(mktemp -d /tmp/vantor-sib-XXXXXX)"
peer="vbsi-$$"
cleanup() {
    ip netns del "$peer" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
sysctl -qw net.ipv4.icmp_ratelimit=0
ip netns add "$peer"
ip link add vbsis$$ type veth peer name vbsip$$ netns "$peer"
ip addr add 10.240.0.1/20 dev vbsis$$
ip link set vbsis$$ up
ip -n "$peer" link set lo up
ip -n "$peer" addr add 10.240.0.2/20 dev vbsip$$
ip -n "$peer" link set vbsip$$ up
ip -n "$peer" route add local 10.240.1.0/24 dev lo
ip -n "$peer" route add local 10.240.4.0/22 dev lo
# ARP is answered for every local address, whichever device holds it.
ip netns exec "$peer" sysctl -qw net.ipv4.conf.all.arp_ignore=0 net.ipv4.conf.vbsip$$.arp_ignore=0
ip netns exec "$peer" sysctl -qw net.ipv4.icmp_ratelimit=0

printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/hosts" /etc/hosts
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

# Each run starts from an empty neighbour table, as the first scan of a day.
forget_neighbours() { ip neigh flush dev vbsis$$; }
# shellcheck disable=SC2034  # read by compare (lib.sh)
before_each_run=forget_neighbours

# The lab answers ARP and echo for every address: a sample from both blocks
# must be complete in the neighbour table after one echo each. (The host
# counts below show that every address of each block answered.)
check_lab() {  # addresses...
    local address
    for address in "$@"; do
        fping -q -r 0 -t 1000 "$address" 2>/dev/null || { echo "lab: $address does not answer" >&2; exit 1; }
        ip neigh show "$address" | grep -q lladdr || { echo "lab: no ARP answer from $address" >&2; exit 1; }
    done
    forget_neighbours
}

info_pair() {  # title, block
    local title="$1" block="$2"
    local ours="$program $block --no-save -q --format csv"
    local peer_command="nbtscan $block"
    echo "== $title =="
    compare "$runs" vantor "$ours" nbtscan "$peer_command"
    local ours_found peer_found
    ours_found=$(eval "$ours" 2>/dev/null | tail -n +2 | grep -c . || true)
    peer_found=$(eval "$peer_command" 2>/dev/null | grep -c '^[0-9]' || true)
    echo "  hosts found: vantor $ours_found, nbtscan $peer_found (nbtscan lists NetBIOS answers only)"
}

check_lab 10.240.1.1 10.240.1.128 10.240.1.254 10.240.4.1 10.240.7.254
info_pair "all-answering /24 of the own subnet, no NetBIOS, host information on" 10.240.1.0/24
info_pair "all-answering /22 of the own subnet, no NetBIOS, host information on" 10.240.4.0/22
