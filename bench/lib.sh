# Shared by the benchmark scripts (sourced): timing of whole processes, ours
# and a peer's run alternately, medians with min and max.
#
#   compare RUNS "ours label" "ours command" "peer label" "peer command"
#
# Prints both command lines verbatim, runs them alternately RUNS times each
# with standard output and error to /dev/null, and prints the median, min and
# max wall time of each and the ratio of the medians. When the variable
# before_each_run names a command, it runs (untimed) before every timed run,
# e.g. to empty the neighbour table so that each run starts alike.

# Seconds (with microseconds) that the command takes, as a whole process.
wall_seconds() {
    local start end
    start=$EPOCHREALTIME
    eval "$1" >/dev/null 2>&1 || true
    end=$EPOCHREALTIME
    echo "$end - $start" | bc -l
}

# "median min max" of the numbers given.
median_min_max() {
    printf "%s\n" "$@" | sort -g | awk '{ v[NR] = $1 }
        END { m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2;
              printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}

compare() {
    local runs="$1" ours_label="$2" ours="$3" peer_label="$4" peer="$5"
    local ours_times=() peer_times=() i
    printf "  %-8s \$ %s\n" "$ours_label" "$ours"
    printf "  %-8s \$ %s\n" "$peer_label" "$peer"
    for ((i = 0; i < runs; i++)); do
        ${before_each_run:-}
        ours_times+=("$(wall_seconds "$ours")")
        ${before_each_run:-}
        peer_times+=("$(wall_seconds "$peer")")
    done
    local o p
    read -r o o_min o_max <<< "$(median_min_max "${ours_times[@]}")"
    read -r p p_min p_max <<< "$(median_min_max "${peer_times[@]}")"
    printf "  %-8s median %8.3f s  (min %.3f, max %.3f, %d runs)\n" "$ours_label" "$o" "$o_min" "$o_max" "$runs"
    printf "  %-8s median %8.3f s  (min %.3f, max %.3f, %d runs)\n" "$peer_label" "$p" "$p_min" "$p_max" "$runs"
    printf "  ratio    %.2fx\n" "$(echo "$o / $p" | bc -l)"
}
