#!/bin/bash
# Host information beside nbtscan and nmap's nbstat script, in one run,
# inside private network and mount namespaces that nothing leaves.
#
#   bash bench/hostinfo_pass.sh [BUILD_DIR]      (as root; default build dir: build)
#
# Lab (the scanner is 10.220.0.1/24 on a bridge, its first adapter):
#   10.220.0.10..  ANSWERING hosts, each a namespace running Samba's nmbd
#                  with its own name (BENCHPCn) and workgroup (BENCHGRPn)
#   10.220.0.100.. SILENT hosts on the subnet: they exist, nothing on port 137
#   10.221.0.10..  FAR hosts off the subnet: names from the lab's hosts file
#                  (a bind mount inside this script's mount namespace)
#   10.220.0.200.. rows that did not reply (cells end as N/S)
# The pass alone (bench_hostinfo_pass, in one process) runs over all those
# rows and over the answering rows alone. Then whole processes, in turn, RUNS
# times each (5 by default): the command line (echo sweep, then host
# information), nbtscan and nmap over the answering hosts and over answering +
# silent. Names are checked against `nmblookup -A` of every answering host.
set -euo pipefail
build="$(realpath "${1:-build}")"
here="$(cd "$(dirname "$0")" && pwd)"
ANSWERING="${ANSWERING:-8}"
SILENT="${SILENT:-8}"
FAR="${FAR:-8}"
DEAD="${DEAD:-4}"

if [ "${VANTOR_BENCH_NS:-}" != 1 ]; then
    exec unshare -n -m --propagation private env VANTOR_BENCH_NS=1 bash "$here/hostinfo_pass.sh" "$build"
fi

program="$build/bench/bench_hostinfo_pass"
cli="$build/src/vantor-ipscan"
for binary in "$program" "$cli"; do
    [[ -x "$binary" ]] || { echo "build $(basename "$binary") first: $binary" >&2; exit 2; }
done
source "$here/lib.sh"
runs="${RUNS:-5}"
for tool in nmbd nmblookup nbtscan nmap; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work="$(mktemp -d /tmp/vantor-hib-XXXXXX)"
export XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
tag="vh$$"
links=0
hosts=()
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    for ns in "${hosts[@]}"; do ip netns del "$ns" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
ip link add "${tag}br" type bridge
ip addr add 10.220.0.1/24 dev "${tag}br"
ip link set "${tag}br" up
# The far subnet is only named, never reached: route it nowhere in particular.
ip route add 10.221.0.0/24 dev "${tag}br"

new_host() {  # name address...
    local ns="$tag-$1"; shift
    ip netns add "$ns"
    hosts+=("$ns")
    links=$((links + 1))
    ip link add "${tag}s$links" type veth peer name eth0 netns "$ns"
    ip link set "${tag}s$links" master "${tag}br" up
    ip -n "$ns" link set lo up
    for address in "$@"; do ip -n "$ns" addr add "$address/24" dev eth0; done
    ip -n "$ns" link set eth0 up
}

conf() {  # dir [extra lines]
    mkdir -p "$1"/{state,lock,cache,pid,private,ncalrpc}
    cat > "$1/smb.conf" <<CONF
[global]
$2
  state directory = $1/state
  lock directory = $1/lock
  cache directory = $1/cache
  pid directory = $1/pid
  private dir = $1/private
  ncalrpc dir = $1/ncalrpc
  log file = $1/log.%m
  disable netbios = no
CONF
}

: > "$work/rows.all"; : > "$work/rows.answering"; : > "$work/ip.answering"; : > "$work/ip.subnet"
for i in $(seq 1 "$ANSWERING"); do
    address="10.220.0.$((9 + i))"
    new_host "a$i" "$address"
    conf "$work/a$i" "  netbios name = BENCHPC$i
  workgroup = BENCHGRP$i
  interfaces = $address/24
  bind interfaces only = yes
  local master = no
  domain master = no
  preferred master = no"
    ip netns exec "$tag-a$i" nmbd -F --no-process-group -s "$work/a$i/smb.conf" &
    pids+=($!)
    echo "$address 1" | tee -a "$work/rows.all" >> "$work/rows.answering"
    echo "$address" | tee -a "$work/ip.subnet" >> "$work/ip.answering"
done
silent_addresses=()
for i in $(seq 1 "$SILENT"); do
    silent_addresses+=("10.220.0.$((99 + i))")
    echo "10.220.0.$((99 + i)) 1" >> "$work/rows.all"
    echo "10.220.0.$((99 + i))" >> "$work/ip.subnet"
done
new_host silent "${silent_addresses[@]}"
: > "$work/hosts"
echo "127.0.0.1 localhost" >> "$work/hosts"
for i in $(seq 1 "$FAR"); do
    echo "10.221.0.$((9 + i)) far-$i.lab" >> "$work/hosts"
    echo "10.221.0.$((9 + i)) 1" >> "$work/rows.all"
done
for i in $(seq 1 "$DEAD"); do
    echo "10.220.0.$((199 + i)) 0" >> "$work/rows.all"
done
echo "nameserver 127.0.0.1" > "$work/resolv.conf"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf

conf "$work/client" ""
# Every nmbd answers within a few seconds of its start.
for address in $(cat "$work/ip.answering"); do
    for _ in $(seq 1 50); do
        nbtscan -q -t 200 "$address" 2>/dev/null | grep -q . && break
        sleep 0.2
    done
done

# The reference: what each answering host tells about itself.
: > "$work/reference"
for address in $(cat "$work/ip.answering"); do
    nmblookup -s "$work/client/smb.conf" -A "$address" | awk -v ip="$address" '
        /<GROUP>/ && / <00> / { wg = substr($0, 2, 15) }
        !/<GROUP>/ && / <20> / { name = substr($0, 2, 15) }
        !/<GROUP>/ && / <03> / { user = substr($0, 2, 15) }
        END { gsub(/ +$/, "", wg); gsub(/ +$/, "", name); gsub(/ +$/, "", user);
              print ip "\t" wg "\t" name "\t" user }' >> "$work/reference"
done

# Agreement with the reference over the answering hosts: "<found>/<answering>".
agree() {  # file with "ip<TAB>workgroup<TAB>name<TAB>user" (fields may be empty)
    awk -F'\t' 'NR == FNR { ref[$1] = $2 "|" $3 "|" $4; next }
                ($1 in ref) { split(ref[$1], r, "|");
                              w += ($2 == r[1]); n += ($3 == r[2]); u += ($4 == r[3]) }
                END { printf "workgroups %d  names %d  users %d", w, n, u }' \
        "$work/reference" "$1"
}

echo "hosts: $ANSWERING answering NetBIOS, $SILENT silent on the subnet, $FAR off the subnet, $DEAD not replied"
echo

for set in all answering; do
    "$program" 10.220.0.1 "$work/rows.$set" "$work/cells.$set" | sed "s/^vantor pass /vantor pass ($set rows)/"
    cut -f1-4 "$work/cells.$set" > "$work/found"
    echo "    agreement with nmblookup: $(agree "$work/found")"
done
echo

# Found by each tool, as "ip<TAB>workgroup<TAB>name<TAB>user" (fields may be empty).
vantor_found() {  # the command line's CSV, read by its column names
    eval "$1" 2>/dev/null | python3 -c '
import csv, sys
for row in csv.DictReader(sys.stdin):
    print("\t".join(row[k].strip() for k in ("IP Address", "WorkGroup Name", "Host Name", "User")))'
}
nbtscan_found() {  # -v -s: "ip:name:suffix in hex + U(nique) or G(roup)", one name a line
    eval "$1" 2>/dev/null | awk -F':' '$2 == "MAC" { next }
        { gsub(/ +$/, "", $2); seen[$1] = 1 }
        $3 == "00G" { wg[$1] = $2 }
        $3 == "20U" { name[$1] = $2 }
        $3 == "03U" { user[$1] = $2 }
        END { for (ip in seen) print ip "\t" wg[ip] "\t" name[ip] "\t" user[ip] }'
}
nmap_found() {
    eval "$1" 2>/dev/null | awk '/^Nmap scan report for / { ip = $5 }
        /^\|   |^\|_  / { line = $0; sub(/^\|_? +/, "", line);
                         split(line, f, /<|>/); nm = f[1]; sfx = f[2]; gsub(/ +$/, "", nm);
                         grp = (line ~ /<group>/);
                         if (grp && sfx == "00") wg[ip] = nm;
                         if (!grp && sfx == "20") name[ip] = nm;
                         if (!grp && sfx == "03") user[ip] = nm; seen[ip] = 1 }
        END { for (ip in seen) print ip "\t" wg[ip] "\t" name[ip] "\t" user[ip] }'
}
named() {  # hosts with a NetBIOS name of their own in a "found" file
    awk -F'\t' 'NR == FNR { answering[$1] = 1; next } ($1 in answering) && $3 != "" && $3 != "N/A"' \
        "$work/ip.answering" "$1" | wc -l
}

# Whole processes, in turn: the command line (echo sweep, then host
# information on, the default) beside nbtscan and nmap's nbstat script.
for set in answering subnet; do
    echo "== $(wc -l < "$work/ip.$set") $set hosts, whole processes =="
    ours="$cli -f $work/ip.$set --no-save -q --format csv"
    nbtscan="nbtscan -v -s : -f $work/ip.$set"
    nmap="nmap -n -sU -p137 --script nbstat -iL $work/ip.$set"
    compare "$runs" vantor "$ours" nbtscan "$nbtscan" nmap "$nmap"
    # Counted from one more run of the very commands timed.
    for tool in vantor nbtscan nmap; do
        case $tool in
            vantor) vantor_found "$ours" > "$work/found.$tool" ;;
            nbtscan) nbtscan_found "$nbtscan" > "$work/found.$tool" ;;
            nmap) nmap_found "$nmap" > "$work/found.$tool" ;;
        esac
        printf "  %-8s hosts named %d of %d; agreement with nmblookup: %s\n" "$tool" \
            "$(named "$work/found.$tool")" "$ANSWERING" "$(agree "$work/found.$tool")"
    done
done
