#!/bin/bash
# Echo sweep over 127.0.0.1-127.0.255.254 (65,534 addresses) by the scanner's
# ping components, 40 and 100 workers, datagram and raw ICMP sockets, and by
# fping over the same range in the same run. Everything runs in a private
# network namespace with only loopback up, so nothing leaves the machine.
#
#   bench/echo_sweep.sh [build-dir]      (as root; default build dir: build)
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(realpath "${1:-build}/bench/bench_echo_sweep")"
[[ -x "$program" ]] || { echo "build bench_echo_sweep first: $program" >&2; exit 2; }
command -v fping >/dev/null || { echo "fping is not installed" >&2; exit 2; }

exec unshare -n bash -s "$program" <<'INNER'
set -euo pipefail
program="$1"
ip link set lo up
echo "0 2147483647" > /proc/sys/net/ipv4/ping_group_range
status=0
for mode in datagram raw; do
    for threads in 40 100; do
        "$program" --mode "$mode" --threads "$threads" || status=1
    done
done
# fping at its fastest: no pause between echoes, no retries.
TIMEFORMAT="wall %R s  CPU %U+%S s"
times_file=$(mktemp)
{ time fping -a -g 127.0.0.1 127.0.255.254 -r 0 -i 0 2>/dev/null > "$times_file.alive"; } 2> "$times_file" || true
printf "%-8s             echoes  65534  replies %6d  %s\n" fping "$(wc -l < "$times_file.alive")" "$(cat "$times_file")"
rm -f "$times_file" "$times_file.alive"
exit $status
INNER
