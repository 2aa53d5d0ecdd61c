#!/usr/bin/env bash
# Installs the build into a temporary prefix, stripped as the packages are, and reads the
# hardening of every installed program and shared object from its ELF headers (readelf,
# objdump), as lintian and Debian's hardening-check do:
#   full RELRO     a GNU_RELRO segment, and immediate binding (BIND_NOW, or NOW in FLAGS_1)
#   PIE            programs are position-independent (type DYN, PIE in FLAGS_1)
#   stack guard    __stack_chk_fail is called
#   fortify        a file that calls a libc function with a checked variant (memcpy and
#                  __memcpy_chk, ...) calls at least one checked variant
#   control flow   on x86 only (-fcf-protection is x86's; other processors' compilers refuse it):
#                  exported functions start with ENDBR; a program holds more ENDBR instructions
#                  than the few of the C start files (glibc's start files carry no CET note
#                  here, so the linked file's note cannot tell)
# Stack clash probes only appear in functions with large frames, and none is guaranteed here:
# that flag is not read back. hardening-check (devscripts), where installed, must agree on
# RELRO, binding, PIE and the stack guard (its fortify check counts memcpy and the like).
#   hardening_check.sh BUILD_DIR MULTIARCH PROCESSOR
#     (MULTIARCH: x86_64-linux-gnu, i386-linux-gnu, ...; PROCESSOR: x86_64, i686, aarch64, ...)
set -euo pipefail
build=$1
arch=$2
processor=$3
cet=
[[ ! "$processor" =~ ^(x86_64|amd64|AMD64|i[3-6]86)$ ]] || cet=1
here=$(dirname "${BASH_SOURCE[0]}")

# shellcheck source=tests/install/expect.sh
source "$here/expect.sh"
for tool in readelf objdump; do
    command -v "$tool" >/dev/null || fail "$tool is missing (binutils, which g++ brings)"
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-hardening.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" --strip >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    fail "cmake --install failed"
}

# The libc functions that have a checked variant, from the libc the build links (Debian's
# multiarch folder of the build's architecture); without memcpy, memmove, memset and their wide
# forms, which lintian leaves out too: their size is mostly unknown at compile time, so a fully
# fortified file may call only the plain ones.
libc=/lib/${arch:-none}/libc.so.6
[[ -e "$libc" ]] || libc=/usr/lib/${arch:-none}/libc.so.6
[[ -e "$libc" ]] || fail "no libc of the build's architecture '$arch'"
readelf --dyn-syms -W "$libc" | awk '{print $8}' | sed -nE 's/^__(.+)_chk(@.*)?$/\1/p' |
    grep -Evx 'w?mem(cpy|move|set)' | sort -u >"$work/fortifiable"
[[ -s "$work/fortifiable" ]] || fail "$libc names no checked function"

# Every ELF program and shared object installed; static archives are not linked here.
mapfile -t files < <(find "$prefix" -type f ! -name '*.a' -exec sh -c \
    'for f; do [ "$(head -c4 "$f" | od -An -c | tr -d " ")" = "177ELF" ] && echo "$f"; done' \
    find-elf {} + | sort)
names=$(for f in "${files[@]}"; do basename "$f"; done | tr '\n' ' ')
for expected in lxcam lxCam_140.so libMvCameraControl.so; do
    [[ " $names" == *" $expected "* ]] || fail "the installation holds no $expected ($names)"
done

problems=()
fortified_somewhere=
for f in "${files[@]}"; do
    name=${f#"$prefix"/}
    readelf -hlW "$f" >"$work/headers"
    readelf -dW "$f" >"$work/dynamic"
    readelf --dyn-syms -W "$f" >"$work/symbols"
    grep -q 'GNU_RELRO' "$work/headers" || problems+=("$name: no RELRO segment")
    grep -qE '\(BIND_NOW\)|\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*\bNOW\b' "$work/dynamic" ||
        problems+=("$name: no immediate binding (BIND_NOW)")
    program=
    [[ "$name" != bin/* ]] || program=1
    if [[ -n "$program" ]]; then
        grep -qE 'Type: +DYN' "$work/headers" && grep -qE '\(FLAGS_1\).*\bPIE\b' "$work/dynamic" ||
            problems+=("$name: not a position-independent executable")
    fi
    # Called functions: undefined dynamic symbols, without their version.
    awk '$7 == "UND" {print $8}' "$work/symbols" | sed 's/@.*//' | sort -u >"$work/calls"
    grep -qx '__stack_chk_fail' "$work/calls" || problems+=("$name: no stack protector")
    if grep -qE '^__.+_chk$' "$work/calls"; then
        fortified_somewhere=1
    elif plain=$(grep -Fxf "$work/fortifiable" "$work/calls"); then
        problems+=("$name: calls $(tr '\n' ' ' <<<"$plain")and none of their checked variants")
    fi
    if [[ -n "$cet" && -n "$program" ]]; then
        objdump -d "$f" >"$work/code"
        count=$(grep -cE '\bendbr(64|32)\b' "$work/code" || true)
        ((count > 16)) || problems+=("$name: $count ENDBR instructions: not built for CET")
    elif [[ -n "$cet" ]]; then
        exported=0 bare=()
        while read -r address symbol; do
            exported=$((exported + 1))
            start=$((16#$address))
            objdump -d --start-address=$start --stop-address=$((start + 4)) "$f" |
                grep -qE '\bendbr(64|32)\b' || bare+=("$symbol")
        done < <(awk '$4 == "FUNC" && $7 != "UND" {sub(/@.*/, "", $8); print $2, $8}' "$work/symbols")
        ((exported > 0)) || problems+=("$name: exports no function")
        ((${#bare[@]} == 0)) ||
            problems+=("$name: ${#bare[@]} of $exported exported functions start without ENDBR (${bare[0]}, ...): not built for CET")
    fi
    if command -v hardening-check >/dev/null &&
        ! hardening-check --quiet --nocfprotection --nofortify "$f" >"$work/hc" 2>&1; then
        problems+=("$name: hardening-check: $(tr '\n' ' ' <<<"$(cat "$work/hc")")")
    fi
done
[[ -n "$fortified_somewhere" ]] || problems+=("no installed file calls a checked libc function")
if ((${#problems[@]})); then
    printf '  %s\n' "${problems[@]}" >&2
    fail "installed binaries without hardening (above)"
fi
note=
[[ -n "$cet" ]] || note=" (no control-flow check off x86: $processor)"
echo "PASS: ${#files[@]} installed binaries hardened$note: $names"
