#!/bin/bash
# Runs bench_history_pg_save against a PostgreSQL 15 server that it starts in
# a private network namespace (nothing leaves the machine), beside the same
# saves into an SQLite file. Run as root from the build folder:
#   bash ../bench/history_pg_save.sh
set -euo pipefail

if [[ "${1:-}" != inside ]]; then
    exec unshare -n bash "$0" inside
fi
ip link set lo up
bin="$(pg_config --bindir)"
dir="$(mktemp -d)"
chown postgres: "$dir"
port=5432
stop() {
    runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap stop EXIT
runuser -u postgres -- "$bin/initdb" -A trust -D "$dir/data" -E UTF8 >/dev/null
runuser -u postgres -- "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1" start >/dev/null
runuser -u postgres -- psql -h "$dir" -p "$port" -d postgres -qX \
    -c "CREATE ROLE bench LOGIN" -c "CREATE DATABASE history OWNER bench"
./bench/bench_history_pg_save "postgresql://bench@127.0.0.1:$port/history"
