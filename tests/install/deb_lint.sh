#!/usr/bin/env bash
# Builds the Debian packages with CPack, checks what each holds and declares, and runs
# Debian's package checker lintian over them (--pedantic, every level shown): no error, no
# warning but those listed below as deliberate, and no hardening tag at any level (the module
# runs inside the host's process; cmake/Hardening.cmake). Installs nothing.
#   deb_lint.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"
for tool in dpkg-deb dpkg-shlibdeps lintian; do
    command -v "$tool" >/dev/null || fail "$tool is missing (scripts/setup.sh installs it)"
done
# Deliberate: the packages are not uploaded to Debian, so no bug of Debian's is closed.
deliberate='initial-upload-closes-no-bugs'

work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-deb-lint.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install/deb_common.sh
source "$here/deb_common.sh"
make_packages "$build"

# lintian's exit status mixes its findings with its own failures: its output tells them apart,
# tag lines only ("E: package: tag ...") when it checked the packages.
lintian --no-cfg --pedantic --display-info "$runtime_deb" "$dev_deb" ${python_deb:+"$python_deb"} \
    ${gst_deb:+"$gst_deb"} \
    >"$work/lintian" 2>&1 || true
if grep -Ev '^[EWIPX]: [a-z0-9.+-]+: [a-z0-9-]+( |$)' "$work/lintian" |
    grep -Ev '^running with root privileges' | grep -q .; then
    cat "$work/lintian" >&2
    fail "lintian did not check the packages"
fi
if grep -E '^[WE]: ' "$work/lintian" | grep -Evw -- "$deliberate" >"$work/findings"; then
    cat "$work/findings" >&2
    fail "lintian finds errors or warnings (above) in $runtime_deb $dev_deb $python_deb"
fi
if grep -E '^[EWIPX]: [a-z0-9.+-]+: hardening-' "$work/lintian" >"$work/hardening"; then
    cat "$work/hardening" >&2
    fail "lintian finds binaries built without hardening (above) in $runtime_deb $dev_deb $python_deb"
fi
echo "PASS: $runtime, $dev${python_deb:+ and $python} built; lintian finds only: $(grep -oE "$deliberate" "$work/lintian" | sort -u | tr '\n' ' ')"
