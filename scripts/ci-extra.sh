#!/usr/bin/env bash
# CI's rounds after the test suite: every fuzz target briefly on its seed corpus, and a short
# soak (fault matrix and close under load) under both sanitizers. Prints the figures; the page
# docs/reliability.md keeps the long runs made by hand.
#   bash scripts/ci-extra.sh
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
SECONDS=0
bash scripts/fuzz.sh --seconds "${LXCAM_CI_FUZZ_SECONDS:-20}" --no-record || status=1
echo "== fuzzing took ${SECONDS} s"
SECONDS=0
bash scripts/soak.sh --cycles "${LXCAM_CI_SOAK_CYCLES:-10000}" --presets "asan tsan" \
    --timeout 900 --no-record || status=1
echo "== short soak took ${SECONDS} s"
exit $status
