#!/bin/bash
# Runs bench_history_pg_save against a PostgreSQL 15 server that it starts in
# a private network namespace (nothing leaves the machine), beside the same
# saves into an SQLite file, then bench_history_sites (10,000 scans of 20
# sites listed in the history dialog) from a file and from the server. Each
# runs RUNS times (default 3), the save bench into a new database each time,
# the listing on the same one (filled once). Run as root from the build folder:
#   bash ../bench/history_pg_save.sh
# The server logs every statement of 10 ms or more; the save bench's, summed
# by statement, follow its figures.
set -euo pipefail

if [[ "${1:-}" != inside ]]; then
    exec unshare -n bash "$0" inside
fi
ip link set lo up
runs="${RUNS:-3}"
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
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c log_min_duration_statement=10" \
    start >/dev/null
sql() {
    runuser -u postgres -- psql -h "$dir" -p "$port" -d postgres -qX -c "$1"
}
sql "CREATE ROLE bench LOGIN"
for ((i = 1; i <= runs; i++)); do
    sql "CREATE DATABASE save$i OWNER bench"
    ./bench/bench_history_pg_save "postgresql://bench@127.0.0.1:$port/save$i"
done
echo "server statements of 10 ms or more: count, total and longest ms, statement"
grep -o 'duration: [0-9.]* ms .*' "$dir/server.log" |
    awk '{ ms = $2; $1 = $2 = $3 = ""; sub(/^ +(statement|execute [^:]*): /, "");
           key = substr($0, 1, 70); n[key]++; t[key] += ms; if (ms > m[key]) m[key] = ms }
         END { for (k in n) printf "%5d %9.1f %8.1f  %s\n", n[k], t[k], m[k], k }' |
    sort -k2 -gr
sql "CREATE DATABASE sites OWNER bench"
for ((i = 1; i <= runs; i++)); do
    ./bench/bench_history_sites 2>/dev/null
    ./bench/bench_history_sites "postgresql://bench@127.0.0.1:$port/sites" 2>/dev/null
done
