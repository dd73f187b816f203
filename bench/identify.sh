#!/bin/bash
# Host identification beyond NetBIOS: the command line over a /24 with the
# option on and with --netbios-only, beside `nmap -sn` (which also reports
# hardware addresses and vendors), inside private network and mount
# namespaces that nothing leaves.
#
#   bash bench/identify.sh [BUILD_DIR]      (as root; default build dir: build; RUNS=5)
#
# Lab: the scanner is 10.230.0.1/24 on a bridge. HOSTS hosts from
# 10.230.0.10 on, in turn: one that answers echo, one that drops echo
# requests (it still answers ARP), one that answers echo with a registered
# (VMware) hardware prefix. The rest of the /24 is empty.
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(cd "$(dirname "$0")" && pwd)"
HOSTS="${HOSTS:-48}"
TIMEOUT_MS="${TIMEOUT_MS:-1000}"

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 bash "$here/identify.sh" "$build"
fi

program="$build/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build vantor-ipscan first: $program" >&2; exit 2; }
command -v nmap >/dev/null || { echo "nmap is not installed" >&2; exit 2; }

work="$(mktemp -d /tmp/vantor-idb-XXXXXX)"
tag="vi$$"
hosts=()
cleanup() {
    for ns in "${hosts[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

sysctl -qw net.ipv4.ping_group_range="0 2147483647"
ip link set lo up
ip link add "${tag}br" type bridge
ip addr add 10.230.0.1/24 dev "${tag}br"
ip link set "${tag}br" up

for ((i = 0; i < HOSTS; i++)); do
    octet=$((10 + i))
    ns="$tag-$octet"
    ip netns add "$ns"
    hosts+=("$ns")
    ip link add "${tag}s$octet" type veth peer name eth0 netns "$ns"
    ip link set "${tag}s$octet" master "${tag}br" up
    ip -n "$ns" link set lo up
    case $((i % 3)) in
        1) ip netns exec "$ns" sysctl -qw net.ipv4.icmp_echo_ignore_all=1 ;;
        2) ip -n "$ns" link set eth0 address "00:0c:29:00:$(printf '%02x:%02x' $((i / 256)) $((i % 256)))" ;;
    esac
    ip -n "$ns" addr add "10.230.0.$octet/24" dev eth0
    ip -n "$ns" link set eth0 up
done
# A resolver that answers nothing at once, so reverse lookups cost no waiting.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/hosts" /etc/hosts

source "$here/lib.sh"
runs="${RUNS:-5}"

# Each run starts from an empty neighbour table, as the first scan of a day.
forget_neighbours() { ip neigh flush dev "${tag}br"; }
# shellcheck disable=SC2034  # read by compare (lib.sh)
before_each_run=forget_neighbours

range=10.230.0.1-10.230.0.254
on="$program --quiet --no-save --format csv -t $TIMEOUT_MS --threads 255 $range"
off="$program --quiet --no-save --format csv -t $TIMEOUT_MS --threads 255 --netbios-only $range"
nmap_sn="nmap -sn -n --min-parallelism 256 --min-hostgroup 256 --max-rtt-timeout ${TIMEOUT_MS}ms 10.230.0.0/24"

echo "$HOSTS hosts on 10.230.0.0/24 ($((HOSTS / 3)) drop echo, $((HOSTS / 3)) VMware prefix), ${TIMEOUT_MS} ms echo time-out"
compare "$runs" "on" "$on" "off" "$off" "nmap" "$nmap_sn"

# What each found, from one more run of each command timed above.
found() {  # label command
    forget_neighbours
    eval "$2" > "$work/out" 2>/dev/null || true
    case "$1" in
        nmap) printf "  %-8s %d up, %d VMware\n" "$1" "$(grep -c '^Host is up' "$work/out")" \
                  "$(grep -c 'MAC Address: 00:0C:29' "$work/out")" ;;
        *) printf "  %-8s %d listed, %d by ARP only, %d VMware\n" "$1" \
               "$(($(wc -l < "$work/out") - 1))" "$(tr -d '\r' < "$work/out" | grep -c ',arp$')" \
               "$(grep -c 'VMware' "$work/out")" ;;
    esac
}
found on "$on"
found off "$off"
found nmap "$nmap_sn"
