#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer + UndefinedBehaviorSanitizer)
# and runs each for a bounded time, starting from its seed corpus in fuzz/corpus/<target>/, then
# writes the figures to docs/reliability.md (section "fuzz").
#   bash scripts/fuzz.sh                   60 s per target
#   bash scripts/fuzz.sh --seconds 20 --no-record
#   bash scripts/fuzz.sh --targets keys
# Options: --seconds S (per target), --targets "T ...", --no-record (print the section instead).
# A crash, failed check, leak or hang (10 s per input) ends the target's run; the input that
# caused it is kept in build/fuzz/findings/<target>/. The seed corpora are never written to.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/record.sh
source scripts/lib/clean-env.sh
clean_env

seconds=60
targets="keys frames properties devices"
record=1
while (($#)); do
    case $1 in
        --seconds) seconds=$2; shift 2 ;;
        --targets) targets=$2; shift 2 ;;
        --no-record) record=0; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

echo "== configure and build: fuzz"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
root=$PWD
rows=()
status=0
for target in $targets; do
    work=$root/build/fuzz/work/$target
    findings=$root/build/fuzz/findings/$target
    rm -rf "$work" "$findings"
    mkdir -p "$work/corpus" "$findings"
    log=$work/log
    echo "== fuzz: $target for $seconds s"
    result=passed
    # New inputs go to the work corpus (the first directory); the seeds are only read.
    (cd "$work" && timeout $((seconds + 120)) "$root/build/fuzz/fuzz/${target}_fuzzer" \
        -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$findings/" \
        corpus "$root/fuzz/corpus/$target") >"$log" 2>&1 || { result=FAILED; status=1; }
    stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
    runs=$(stat number_of_executed_units)
    rate=$(stat average_exec_per_sec)
    coverage=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 | cut -d' ' -f2)
    units=$(find "$work/corpus" -type f | wc -l)
    seeds=$(find "fuzz/corpus/$target" -type f | wc -l)
    found=$(find "$findings" -type f | wc -l)
    reports=$(sanitizer_reports "$log")
    if [ "$result" = FAILED ] || [ "$found" -ne 0 ]; then
        result=FAILED
        status=1
        tail -n 60 "$log"
        echo "findings kept in $findings"
    fi
    echo "$target: ${runs:-0} executions (${rate:-0}/s), coverage ${coverage:-0}, $result"
    rows+=("| $target | $seconds s | ${runs:-0} | ${rate:-0} | ${coverage:-0} | $seeds + $units | $found | $reports | $result |")
done

new_temp body
{
    echo "## Fuzzing"
    echo
    echo "Run: $(machine_line)."
    echo "Command: \`bash scripts/fuzz.sh --seconds $seconds --targets \"$targets\"\`; clang $(clang --version | sed -n 's/.*clang version \([^ ]*\).*/\1/p'), libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer."
    echo
    echo "| Target | Time | Executions | Executions/s | Coverage (edges) | Corpus (seeds + new) | Crashes, leaks, hangs | Sanitizer reports | Result |"
    echo "|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
} >"$body"
record_or_print fuzz "$body" "$record" "== recorded in docs/reliability.md"
exit $status
