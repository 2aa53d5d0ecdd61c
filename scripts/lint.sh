#!/usr/bin/env bash
# The lint step: three checks, each saying what it found, all run before the exit.
# - Every shell script of the project (scripts/, the shell checks under tests/, .ci/run):
#   `bash -n`, then shellcheck at warning level, following the files they source.
# - Every C++ file (*.cpp, *.h) in .clang-format's style: `clang-format --dry-run -Werror`, so a
#   misformatted line fails here rather than in review (`clang-format -i FILE` mends it). Debian's
#   clang-format, the one the tree is formatted with: another version may format otherwise.
# - The Python of python/, bench/, scripts/ and tests/ under flake8, with the settings of .flake8.
# - The product's files (all but tests/) within 500 lines and their C++ and Python functions
#   within 80 (scripts/lib/sizes.py), where the folder's README gives no reason for more.
# The files are those git tracks, or, outside a clone, those find sees, build trees left out.
# Installs Debian's shellcheck, clang-format, flake8 and Universal Ctags when missing.
#   bash scripts/lint.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/install.sh

# project_files PATTERN...: the checkout's files whose paths match a glob (`*` crosses `/`, as
# in git's pathspecs), NUL-separated and sorted.
project_files() {
    if command -v git >/dev/null && git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z -- "$@"
        return
    fi
    local names=() pattern
    for pattern in "$@"; do
        names+=(-o -path "./$pattern")
    done
    find . \( -path './build*' -o -path ./out -o -path ./.git \) -prune -o -type f \
        \( "${names[@]:1}" \) -print0 | sed -z 's|^\./||' | sort -z
}

install_packages shellcheck clang-format flake8 universal-ctags
status=0

shell_status=0
files=(.ci/run)
while IFS= read -r -d '' file; do
    files+=("$file")
done < <(find scripts tests -name '*.sh' -type f -print0 | sort -z)
for file in "${files[@]}"; do
    bash -n "$file" || shell_status=1
done
shellcheck --external-sources --severity=warning "${files[@]}" || shell_status=1
if ((shell_status == 0)); then
    echo "== lint: ${#files[@]} scripts clean"
else
    status=1
fi

mapfile -d '' sources < <(project_files '*.cpp' '*.h')
# No files at all (a bare folder) is clean: clang-format and flake8 would read stdin or ".".
if ((${#sources[@]} == 0)) ||
    errors=$(clang-format --dry-run -Werror --ferror-limit=3 "${sources[@]}" 2>&1); then
    echo "== lint: ${#sources[@]} C++ files in .clang-format's style"
else
    status=1
    printf '%s\n' "$errors" >&2
    echo "== lint: not in .clang-format's style (clang-format -i mends them):" \
        "$(grep -oE '^[^:[:space:]]+:[0-9]+:[0-9]+: (error|warning):' <<<"$errors" |
            cut -d: -f1 | sort -u | paste -sd ' ')"
fi

mapfile -d '' scripts < <(project_files 'python/*.py' 'bench/*.py' 'scripts/*.py' 'tests/*.py')
if ((${#scripts[@]} == 0)) || flake8 "${scripts[@]}"; then
    echo "== lint: ${#scripts[@]} Python files clean under flake8"
else
    status=1
    echo "== lint: flake8's findings above (.flake8 holds its settings)"
fi

# The product's code, the tests left out: they are tables of cases, read one row at a time.
mapfile -d '' product < <(project_files '*.cpp' '*.h' '*.py' '*.sh' | grep -zv '^tests/')
if printf '%s\0' "${product[@]}" | python3 scripts/lib/sizes.py; then
    echo "== lint: ${#product[@]} product files within 500 lines, their functions within 80"
else
    status=1
    echo "== lint: over the size rule (or give the reason in the folder's README:" \
        "'- Over the size rule: \`NAME\` (why)')"
fi
exit $status
