#!/usr/bin/env bash
# Checks every shell script of the project (scripts/, the shell checks under tests/, .ci/run):
# `bash -n`, then shellcheck at warning level, following the files they source. Installs
# Debian's shellcheck when missing.
#   bash scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh

install_packages shellcheck
files=(.ci/run)
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find scripts tests -name '*.sh' -type f -print0 | sort -z)
status=0
for file in "${files[@]}"; do
    bash -n "$file" || status=1
done
shellcheck --external-sources --severity=warning "${files[@]}" || status=1
((status == 0)) && echo "== lint: ${#files[@]} scripts clean"
exit $status
