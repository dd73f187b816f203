#!/bin/bash
# The sweep with many echoes in flight per worker, from the command line,
# whole processes, beside fping and `nmap -sn` over the same addresses,
# alternately, in one run, inside private network and mount namespaces that
# nothing leaves. Each row with the option at its default (64) and off
# (--in-flight 1), so both figures stand side by side.
#
#   silent /24 (10.201.0.0/24 into an ifb device), --timeout 2000, other
#     options default; beside `fping -q -r 0 -i 0 -t 2000`;
#   a /24 of the scanner's own subnet (10.232.0.0/24 on a bridge) with 10
#     answering hosts and one that answers ARP only, host information on, the
#     command line's defaults; beside `nmap -sn -n` as root;
#   a mostly silent routed /16 (10.212.0.0/16; 256 addresses answer, the rest
#     end in a blackhole behind the router), 1000 ms, 100 workers,
#     --in-flight 1024; beside `fping -q -r 0 -i 0 -t 1000`;
#   an all-answering /16 behind a veth link (10.210.0.0/16), 100 workers, host
#     information off, --no-save and with the history saved; beside
#     `fping -q -r 0 -i 0`;
#   peak memory of the /16 without and with the save (/usr/bin/time -v).
#
#   bash bench/sweep_in_flight.sh [BUILD_DIR]      (as root; RUNS=5 by default)
#
# ROWS picks some of the rows: any of silent, own, routed, answering, memory
# (e.g. ROWS="answering memory" for the history save's rows); all by default.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(realpath "${1:-build}")"
program="$build/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build vantor-ipscan first: $program" >&2; exit 2; }
for tool in fping nmap; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 bash "$here/sweep_in_flight.sh" "$build"
fi
source "$here/lib.sh"
runs="${RUNS:-5}"

work="$(mktemp -d /tmp/vantor-sif-XXXXXX)"
tag="vf$$"
namespaces=()
cleanup() {
    for ns in "${namespaces[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
new_namespace() {  # name
    ip netns add "$1"
    namespaces+=("$1")
    ip -n "$1" link set lo up
    ip netns exec "$1" sysctl -qw net.ipv4.icmp_ratelimit=0
}

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
sysctl -qw net.ipv4.icmp_ratelimit=0

# The own subnet: a bridge, 10 answering hosts and one that drops echo.
ip link add "${tag}br" type bridge
ip addr add 10.232.0.1/24 dev "${tag}br"
ip link set "${tag}br" up
for ((octet = 10; octet <= 20; octet++)); do
    ns="$tag-$octet"
    new_namespace "$ns"
    ip link add "${tag}s$octet" type veth peer name eth0 netns "$ns"
    ip link set "${tag}s$octet" master "${tag}br" up
    ip -n "$ns" addr add "10.232.0.$octet/24" dev eth0
    ip -n "$ns" link set eth0 up
done
ip netns exec "$tag-20" sysctl -qw net.ipv4.icmp_echo_ignore_all=1

# The far side: one host answers the whole 10.210.0.0/16 and 256 addresses of
# 10.212.0.0/16; the rest of that block dies in its blackhole.
far="$tag-far"
new_namespace "$far"
ip link add "${tag}v" type veth peer name eth0 netns "$far"
ip addr add 10.199.0.1/24 dev "${tag}v"
ip link set "${tag}v" up
ip -n "$far" addr add 10.199.0.2/24 dev eth0
ip -n "$far" link set eth0 up
ip -n "$far" route add local 10.210.0.0/16 dev lo
ip -n "$far" route add local 10.212.7.0/24 dev lo
ip -n "$far" route add blackhole 10.212.0.0/16
ip route add 10.210.0.0/16 via 10.199.0.2
ip route add 10.212.0.0/16 via 10.199.0.2
# Silent /24.
ip link add "${tag}ifb" type ifb
ip link set "${tag}ifb" up
ip route add 10.201.0.0/24 dev "${tag}ifb"

# A resolver that answers nothing at once, so reverse lookups cost no waiting;
# a private data and configuration folder for the saved history.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/hosts" /etc/hosts
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"

fast="-q -r 0 -i 0"
csv="--quiet --format csv"
wanted() { [[ -z "${ROWS:-}" || " $ROWS " == *" $1 "* ]]; }

if wanted silent; then
    echo "== silent /24, --timeout 2000, other options default =="
    compare "$runs" vantor "$program 10.201.0.0/24 --timeout 2000 --no-save $csv" \
        fping "fping $fast -t 2000 -g 10.201.0.0/24"
    echo "== the same, --in-flight 1 (floor (254 div 40 + 1) x 2 s = 14 s) =="
    compare 1 "off" "$program 10.201.0.0/24 --timeout 2000 --in-flight 1 --no-save $csv" \
        fping "fping $fast -t 2000 -g 10.201.0.0/24"
fi

if wanted own; then
    # Each run starts from an empty neighbour table, as the first scan of a day.
    forget_neighbours() { ip neigh flush dev "${tag}br"; }
    before_each_run=forget_neighbours
    own="$program 10.232.0.0/24 --no-save $csv"
    nmap_sn="nmap -sn -n 10.232.0.0/24"
    echo "== own /24: 10 answering hosts, one ARP-only, host information on, command-line defaults =="
    compare "$runs" vantor "$own" nmap "$nmap_sn"
    echo "== the same, --in-flight 1 =="
    compare "$runs" "off" "$program 10.232.0.0/24 --in-flight 1 --no-save $csv" nmap "$nmap_sn"
    forget_neighbours
    printf "  hosts found: vantor %d (%d by ARP only), nmap %d\n" \
        "$(($(eval "$own" 2>/dev/null | wc -l) - 1))" "$(forget_neighbours; eval "$own" 2>/dev/null | tr -d '\r' | grep -c ',arp$' || true)" \
        "$(forget_neighbours; eval "$nmap_sn" 2>/dev/null | grep -c '^Host is up' || true)"
    before_each_run=
fi

if wanted routed; then
    echo "== mostly silent routed /16 (256 answer), 1000 ms, 100 workers, --in-flight 1024 =="
    compare "$runs" vantor "$program 10.212.0.0/16 --threads 100 --timeout 1000 --in-flight 1024 --no-info --no-save $csv" \
        fping "fping $fast -t 1000 -g 10.212.0.0/16"
    echo "  floor: 65,536 / (100 x 1024) rounds x 1 s = 1 s"
    echo "  (--in-flight 1 would take about 65,536 / 100 x 1 s = 11 minutes; not run)"
fi

if wanted answering; then
    for save in "--no-save" ""; do
        echo "== all-answering /16, 100 workers, host information off, ${save:-history saved} =="
        compare "$runs" vantor "$program 10.210.0.0/16 --threads 100 --no-info $save $csv" \
            fping "fping $fast -g 10.210.0.0/16"
        compare 1 "off" "$program 10.210.0.0/16 --threads 100 --in-flight 1 --no-info $save $csv" \
            fping "fping $fast -g 10.210.0.0/16"
    done
fi

if wanted memory; then
    for save in "--no-save" ""; do
        peak=$( { /usr/bin/time -v $program 10.210.0.0/16 --threads 100 --no-info $save $csv >/dev/null; } 2>&1 |
            awk -F': ' '/Maximum resident set size/ { print $2 }')
        printf "== peak memory of the /16, %s: %.1f MB ==\n" "${save:-history saved}" "$(echo "$peak / 1024" | bc -l)"
    done
fi
