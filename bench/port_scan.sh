#!/bin/bash
# Builds bench_port_scan and runs it beside nmap -sT in a network namespace of
# its own, so that every probe stays on that namespace's loopback. Run as root.
# Arguments go to the benchmark: [hosts] [port list] [time-out ms].
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${BUILD_DIR:-build-bench}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" --target bench_port_scan -j2 >/dev/null

command -v nmap >/dev/null || echo "nmap is not installed (apt-get install nmap); its line is skipped"
exec unshare -n bash -c 'ip link set lo up && exec "$0" "$@"' \
    "$build_dir/bench/bench_port_scan" "$@"
