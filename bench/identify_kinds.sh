#!/bin/bash
# What hosts announce (DNS-SD services, UPnP devices), gathered by the
# host-information pass: the command line over a /24 where every host
# answers every source, with the option "Identify device kinds" on (the
# default) and off (a settings file that turns it off), inside private
# network and mount namespaces that nothing leaves.
#
#   bash bench/identify_kinds.sh [BUILD_DIR]      (as root; default build dir: build; RUNS=5)
#
# Lab: the scanner is 10.240.0.1/24 on a bridge.
#   10.240.0.10    a printer: avahi-daemon publishing _ipp._tcp with a ty record
#   10.240.0.11    a TV: avahi-daemon publishing _googlecast._tcp with md
#   10.240.0.2     one host that also answers for 10.240.0.16-254 (local
#                  routes): one responder process (tests/support/upnp_responder.py)
#                  answers SSDP, HTTP and DNS-SD for all of them; .16 is a media
#                  renderer, .17 a gateway, every other address a TV that
#                  answers both DNS-SD and UPnP.
# Nothing answers NetBIOS, so each host's node-status query waits its time;
# the pass ends when that wait and the gathering are done. The figures: whole
# processes on and off, their ratio (the goal: on at most 10 % over off), and
# the searches the responder saw in one more run of each (all hosts on, none off).
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(cd "$(dirname "$0")" && pwd)"
TIMEOUT_MS="${TIMEOUT_MS:-1000}"

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 \
        bash "$here/identify_kinds.sh" "$build"
fi

program="$build/src/vantor-ipscan"
[[ -x "$program" ]] || { echo "build vantor-ipscan first: $program" >&2; exit 2; }
command -v avahi-daemon >/dev/null || { echo "avahi-daemon is not installed" >&2; exit 2; }

work="$(mktemp -d /tmp/vantor-ikb-XXXXXX)"
tag="vk$$"
hosts=()
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for ns in "${hosts[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

sysctl -qw net.ipv4.ping_group_range="0 2147483647"
ip link set lo up
ip link add "${tag}br" type bridge
ip addr add 10.240.0.1/24 dev "${tag}br"
ip link set "${tag}br" up

add_host() {  # octet
    local ns="$tag-$1"
    ip netns add "$ns"
    hosts+=("$ns")
    ip link add "${tag}s$1" type veth peer name lab0 netns "$ns"
    ip link set "${tag}s$1" master "${tag}br" up
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "10.240.0.$1/24" dev lab0
    ip -n "$ns" link set lab0 up
}

start_avahi() {  # octet name type txt
    local dir="$work/avahi-$1"
    mkdir -p "$dir/services"
    printf '[server]\nhost-name=%s\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lab0\nenable-dbus=no\n[publish]\npublish-addresses=yes\npublish-hinfo=no\npublish-workstation=no\n' \
        "$2" > "$dir/avahi-daemon.conf"
    printf '<?xml version="1.0" standalone="no"?>\n<service-group><name>%s</name><service><type>%s</type><port>631</port><txt-record>%s</txt-record></service></service-group>\n' \
        "$2" "$3" "$4" > "$dir/services/bench.service"
    ip netns exec "$tag-$1" unshare -m sh -c "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && mount --bind $dir/services /etc/avahi/services && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -s -f $dir/avahi-daemon.conf" &
    pids+=($!)
}

add_host 10
add_host 11
add_host 2
for block in 16/28 32/27 64/26 128/25; do
    ip -n "$tag-2" route add local "10.240.0.$block" dev lo
done
start_avahi 10 printer _ipp._tcp "ty=HP LaserJet Pro M404dn"
start_avahi 11 tv _googlecast._tcp "md=Chromecast Ultra"
ip netns exec "$tag-2" python3 "$here/../tests/support/upnp_responder.py" --dnssd \
    --profile all --at 10.240.0.16=renderer --at 10.240.0.17=gateway \
    --lifetime 3600 --log "$work/searches" &
pids+=($!)

# A resolver that answers nothing at once, so reverse lookups cost no waiting.
printf 'nameserver 127.0.0.1\noptions timeout:1 attempts:1\n' > "$work/resolv.conf"
printf '127.0.0.1 localhost\n' > "$work/hosts"
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/hosts" /etc/hosts
printf '[Options]\r\nIdentify Device Kinds=0\r\n' > "$work/off.ini"
printf '[Options]\r\nIdentify Device Kinds=1\r\n' > "$work/on.ini"
sleep 5  # avahi-daemon probes its name and services before it answers

source "$here/lib.sh"
runs="${RUNS:-5}"

range=10.240.0.1-10.240.0.254
common="$program --quiet --no-save --format csv -t $TIMEOUT_MS --threads 255"
on="$common --settings $work/on.ini $range"
off="$common --settings $work/off.ini $range"

echo "243 of 254 addresses on 10.240.0.0/24 answer: the scanner, two avahi hosts (DNS-SD) and 240 answering DNS-SD and UPnP; ${TIMEOUT_MS} ms echo time-out"
compare "$runs" "on" "$on" "off" "$off"

searches() {  # command
    : > "$work/searches"
    local start=$EPOCHREALTIME
    eval "$1" > "$work/out.csv" 2>/dev/null || true
    local took
    took=$(echo "$EPOCHREALTIME - $start" | bc -l)
    sleep 0.5
    printf "%d searches seen, %d rows, %.3f s\n" "$(wc -l < "$work/searches")" \
        "$(($(wc -l < "$work/out.csv") - 1))" "$took"
}
echo "  on:  $(searches "$on")"
echo "  off: $(searches "$off")"
