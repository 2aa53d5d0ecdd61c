#!/usr/bin/env bash
# hardening_check.sh's rules on an installation of its own: a program and the two shared objects
# it looks for, built here with every hardening flag but -fcf-protection (as every compiler off
# x86 builds them), installed by a cmake_install.cmake of its own. Off x86 that is a hardened
# build; on x86 the missing ENDBR instructions fail it, and so does a program linked without
# immediate binding anywhere.
#   hardening_rules_check.sh CC MULTIARCH
set -euo pipefail
cc=$1
arch=$2
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-hardening-rules.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/part.c" <<'C'
#include <stdio.h>
__attribute__((visibility("default"))) int lxfake_text(int n) {
    char text[64];
    snprintf(text, sizeof text, "frame %d", n);
    return puts(text);
}
C
cat >"$work/main.c" <<'C'
#include <stdio.h>
int main(int argc, char** argv) {
    char text[64];
    snprintf(text, sizeof text, "%s %d", argv[0], argc);
    return puts(text) < 0;
}
C
flags=(-O2 -D_FORTIFY_SOURCE=2 -fstack-protector-strong -fcf-protection=none)
# ROW LINKING: an installation whose program links with LINKING (the shared objects always with
# full RELRO), in $work/ROW/build.
make_build() {
    local dir=$work/$1 linking=$2
    mkdir -p "$dir/build" "$dir/out"
    "$cc" "${flags[@]}" -fPIC -shared -Wl,-z,relro,-z,now "$work/part.c" -o "$dir/out/lxCam_140.so"
    "$cc" "${flags[@]}" -fPIC -shared -Wl,-z,relro,-z,now "$work/part.c" \
        -o "$dir/out/libMvCameraControl.so"
    # shellcheck disable=SC2086  # the linking flags are words of their own
    "$cc" "${flags[@]}" -fPIE -pie $linking "$work/main.c" -o "$dir/out/lxcam"
    cat >"$dir/build/cmake_install.cmake" <<CMAKE
file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/bin" TYPE PROGRAM FILES "$dir/out/lxcam")
file(INSTALL DESTINATION "\${CMAKE_INSTALL_PREFIX}/lib" TYPE SHARED_LIBRARY
     FILES "$dir/out/lxCam_140.so" "$dir/out/libMvCameraControl.so")
CMAKE
}
make_build full "-Wl,-z,relro,-z,now"
make_build lazy "-Wl,-z,relro,-z,lazy"

failures=0
# ROW PROCESSOR EXPECTED: hardening_check.sh on the row's build for PROCESSOR passes (pass), or
# fails naming EXPECTED.
expect_check() {
    local row=$1 processor=$2 expected=$3 status=0
    bash "$here/hardening_check.sh" "$work/$row/build" "$arch" "$processor" >"$work/out" 2>&1 ||
        status=$?
    if [[ "$expected" == pass ]]; then
        ((status == 0)) && return 0
    elif ((status != 0)) && grep -qF -- "$expected" "$work/out"; then
        return 0
    fi
    echo "FAIL: $row build for $processor: expected $expected, got (status $status):" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
}
expect_check full aarch64 pass
expect_check full x86_64 "not built for CET"
expect_check full i686 "not built for CET"
expect_check lazy aarch64 "lxcam: no immediate binding"
((failures == 0)) || exit 1
echo "PASS: hardening_check.sh asks for ENDBR on x86 only, and for full RELRO everywhere"
