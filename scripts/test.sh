#!/usr/bin/env bash
# Sets up, builds and runs every test: the plain build, then the whole suite again under
# AddressSanitizer + UndefinedBehaviorSanitizer and under ThreadSanitizer.
#   bash scripts/test.sh            all three
#   bash scripts/test.sh default    just the plain build
set -euo pipefail
cd "$(dirname "$0")/.."

presets=("$@")
((${#presets[@]})) || presets=(default asan tsan)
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
