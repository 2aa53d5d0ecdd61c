#!/usr/bin/env bash
# The long soak: for each sanitizer preset, the fault matrix (every SDK call of every operation
# refused once) and the close-under-load test with a high cycle count, then the figures go to
# docs/reliability.md (section "soak"). Bounded: the load test gives up on a camera that stays
# held for 30 s, and each run is killed after --timeout seconds.
#   bash scripts/soak.sh                         100,000 cycles under asan, then under tsan
#   bash scripts/soak.sh --cycles 10000 --presets tsan --no-record
# Options: --cycles N (per preset), --presets "P ...", --threads N (host threads, default 8),
# --timeout S (per run, default 1800), --no-record (print the section instead of writing it).
# Needs the packages of scripts/setup.sh; configures and builds only what it runs, in the preset's
# build folder (or under $LXCAM_SOAK_BUILD_ROOT instead of build/).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/record.sh

cycles=100000
presets="asan tsan"
threads=8
timeout_s=1800
record=1
while (($#)); do
    case $1 in
        --cycles) cycles=$2; shift 2 ;;
        --presets) presets=$2; shift 2 ;;
        --threads) threads=$2; shift 2 ;;
        --timeout) timeout_s=$2; shift 2 ;;
        --no-record) record=0; shift ;;
        *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
done

source scripts/lib/sanitizers.sh
source scripts/lib/clean-env.sh
clean_env

logs=build/soak
mkdir -p "$logs"
rows=()
status=0
for preset in $presets; do
    echo "== soak: $preset, $cycles cycles"
    binary_dir=${LXCAM_SOAK_BUILD_ROOT:-build}/$preset
    cmake --preset "$preset" -B "$binary_dir" >/dev/null
    cmake --build "$binary_dir" --target reliability_tests -j "$(nproc)"
    binary=$binary_dir/tests/reliability/reliability_tests

    matrix_log=$logs/$preset-fault-matrix.log
    matrix_ok=passed
    timeout "$timeout_s" "$binary" --gtest_filter='EveryCall/FaultMatrixTest.*' --gtest_brief=1 \
        >"$matrix_log" 2>&1 || { matrix_ok=FAILED; status=1; }
    refusals=$("$binary" --gtest_filter='EveryCall/FaultMatrixTest.*' --gtest_list_tests |
        grep -E '_(One|HighBit)$' -c || true)

    load_log=$logs/$preset-load.log
    load_ok=passed
    start=$(date +%s)
    LXCAM_LOAD_CYCLES=$cycles LXCAM_LOAD_THREADS=$threads \
        timeout "$timeout_s" "$binary" --gtest_filter='CloseUnderLoad.*' >"$load_log" 2>&1 ||
        { load_ok=FAILED; status=1; }
    elapsed=$(($(date +%s) - start))
    load=$(grep -m1 '^load:' "$load_log" || echo "load: cycles=0")
    field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" ${load#load: }"; }
    reports=$(($(sanitizer_reports "$matrix_log") + $(sanitizer_reports "$load_log")))
    echo "$load"
    echo "fault matrix: $refusals refusals, $matrix_ok; load: $load_ok; sanitizer reports: $reports"
    [ "$reports" -eq 0 ] || status=1
    rows+=("| $preset | $(field cycles) | $(field deletes) | $(field closesWhileGrabbing) | $(field frames) | $refusals ($matrix_ok) | $(field faults) | $(field refusedOpens) | ${elapsed} s | $reports | $load_ok |")
    [ "$load_ok" = passed ] || tail -n 40 "$load_log"
    [ "$matrix_ok" = passed ] || tail -n 40 "$matrix_log"
done

new_temp body
{
    echo "## Soak"
    echo
    echo "Run: $(machine_line)."
    echo "Command: \`bash scripts/soak.sh --cycles $cycles --presets \"$presets\" --threads $threads\`."
    echo
    echo "| Preset | Cycles | Deletes while grabbing | Closes while grabbing | Frames | Fault matrix refusals | Refusals scripted under load | Openings refused (camera held or fault) | Load time | Sanitizer reports | Result |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
} >"$body"
record_or_print soak "$body" "$record" "== recorded in docs/reliability.md"
exit $status
