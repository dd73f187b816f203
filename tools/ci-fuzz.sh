#!/bin/bash
# Builds the fuzzers of the readers of what hosts send (NetBIOS, mDNS, DNS-SD and
# SSDP answers, UPnP descriptions, web answers) with clang (libFuzzer with AddressSanitizer
# and UndefinedBehaviorSanitizer) and runs each for a bounded time. Fails on any
# crash or sanitizer report. FUZZ_SECONDS sets the time (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build_dir="${FUZZ_BUILD_DIR:-build-fuzz}"

missing=()
for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DSANITIZE=address,undefined,fuzzer-no-link -DVANTOR_BUILD_FUZZ=ON \
    -DBUILD_TESTING=OFF
cmake --build "$build_dir" --target parse_answer_fuzz mdns_answer_fuzz dns_sd_answer_fuzz \
    ssdp_answer_fuzz upnp_description_fuzz http_answer_fuzz -j"$(nproc)"

# New inputs go to scratch corpora; the checked-in seeds stay as they are.
scratch="$(mktemp -d)"
artifacts="$build_dir/fuzz/artifacts/"
mkdir -p "$artifacts"
trap 'rm -rf "$scratch"' EXIT
# Every target runs even when an earlier one fails; any failure fails the run.
status=0
# A datagram is at most 1500 bytes; a description may be up to 64 KiB.
max_len() { [[ $1 == upnp_description ]] && echo 66000 || echo 1500; }
for target in parse_answer mdns_answer dns_sd_answer ssdp_answer upnp_description \
    http_answer; do
    mkdir -p "$scratch/$target"
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$build_dir/fuzz/${target}_fuzz" -max_total_time="$seconds" \
        -max_len="$(max_len "$target")" -timeout=10 \
        -artifact_prefix="$artifacts" -print_final_stats=1 "$scratch/$target" \
        "fuzz/corpus/$target" || status=1
done
exit "$status"
