#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer, and the plain suite
# of the 32-bit (i386) build, which is skipped, saying why, on a machine that cannot install
# the i386 libraries.
#   bash scripts/test.sh            all four
#   bash scripts/test.sh default    just the plain build
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
if ((${#presets[@]} == 0)); then
    presets=(default asan tsan)
    source scripts/lib/install.sh
    source scripts/lib/i386.sh
    if reason=$(prepare_i386); then
        presets+=(i386)
    else
        echo "== test: i386 skipped: $reason"
    fi
fi
bash scripts/setup.sh "${presets[@]}"

source scripts/lib/sanitizers.sh
# The stand-in's and Qt's settings from a developer's shell must not reach the tests: a
# GenICam setting would make them discover cameras on the machine's network. The GenICam tests
# set their own.
source scripts/lib/clean-env.sh
clean_env
status=0
for preset in "${presets[@]}"; do
    echo "== test: $preset"
    ctest --preset "$preset" -j "$(nproc)" --timeout 600 || status=1
done
exit $status
