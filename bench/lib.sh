# shellcheck shell=bash
# Shared by the benchmark scripts (sourced): timing of whole processes, ours
# and the peers' runs alternately, medians with min and max.
#
#   compare RUNS "ours label" "ours command" "peer label" "peer command" \
#       ["peer label" "peer command"]...
#
# Prints every command line verbatim, runs them in turn RUNS times each with
# standard output and error to /dev/null, and prints the median, min and max
# wall time of each and the ratio of ours to each peer. When the variable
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
    local runs="$1" labels=() commands=() times=() i j
    shift
    while (($# >= 2)); do
        labels+=("$1")
        commands+=("$2")
        times+=("")
        shift 2
    done
    for ((j = 0; j < ${#labels[@]}; j++)); do
        printf "  %-8s \$ %s\n" "${labels[j]}" "${commands[j]}"
    done
    for ((i = 0; i < runs; i++)); do
        for ((j = 0; j < ${#labels[@]}; j++)); do
            ${before_each_run:-}
            times[j]+=" $(wall_seconds "${commands[j]}")"
        done
    done
    local median=() low high
    for ((j = 0; j < ${#labels[@]}; j++)); do
        # shellcheck disable=SC2086  # the run times, one word each
        read -r "median[j]" low high <<< "$(median_min_max ${times[j]})"
        printf "  %-8s median %8.3f s  (min %.3f, max %.3f, %d runs)\n" \
            "${labels[j]}" "${median[j]}" "$low" "$high" "$runs"
    done
    for ((j = 1; j < ${#labels[@]}; j++)); do
        if ((${#labels[@]} == 2)); then
            printf "  ratio    %.2fx\n" "$(echo "${median[0]} / ${median[j]}" | bc -l)"
        else
            printf "  ratio    %.2fx %s\n" "$(echo "${median[0]} / ${median[j]}" | bc -l)" \
                "(${labels[0]} / ${labels[j]})"
        fi
    done
}
