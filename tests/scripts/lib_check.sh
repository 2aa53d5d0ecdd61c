#!/usr/bin/env bash
# The helpers of scripts/lib/ that every script relies on, each in a fresh folder (with a blank
# in its name) and with stand-ins for dpkg-query, apt-get, sudo and id where they would touch
# the system:
#   temporary files go at exit however the script ends (success, failure, exit, SIGTERM);
#   clean_env drops exactly its list, keeping what the caller names;
#   record_section replaces one section of a page, keeps the others and the page's mode, and
#   leaves no file beside it; record_or_print prints instead when told not to record;
#   install_packages asks apt-get for the missing packages only, as root or through sudo, and
#   waits for another package manager that holds the lock (saying so) rather than failing;
#   prepare_i386 adds the i386 architecture only where it is missing, and tells in one line
#   why the i386 build cannot be had (not amd64, dpkg refuses, apt-get fails).
#   lib_check.sh
# The scripts given to `bash -c` expand their own arguments:
# shellcheck disable=SC2016
set -euo pipefail
lib=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/lxcam-lib-check.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
expect_equal() { # WHAT ACTUAL EXPECTED
    [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
}

# --- temp.sh: a script that registers a file and a folder, then ends as its argument says.
tmp="$work/t m p"
mkdir "$tmp"
cat >"$work/temps.sh" <<'SCRIPT'
set -euo pipefail
source "$1/temp.sh"
new_temp file
new_temp folder -d
touch "$folder/inside"
printf '%s\n%s\n' "$file" "$folder" >"$2"
case $3 in
    success) ;;
    failure) false ;;
    exit) exit 3 ;;
    signal) sleep 30 </dev/null >/dev/null 2>&1 & echo $! >"$2.ready"; wait ;;
esac
SCRIPT
for ending in success:0 failure:1 exit:3 signal:143; do
    name=${ending%:*} expected=${ending#*:}
    paths=$work/paths-$name
    status=0
    if [[ $name == signal ]]; then
        TMPDIR=$tmp bash "$work/temps.sh" "$lib" "$paths" "$name" &
        pid=$!
        for _ in $(seq 300); do [[ -e $paths.ready ]] && break; sleep 0.1; done
        kill -TERM "$pid"
        wait "$pid" || status=$?
        kill "$(cat "$paths.ready")" 2>/dev/null || true  # the script's sleep, left to itself
    else
        TMPDIR=$tmp bash "$work/temps.sh" "$lib" "$paths" "$name" || status=$?
    fi
    expect_equal "temp.sh, $name: exit status" "$status" "$expected"
    [[ -s $paths ]] || fail "temp.sh, $name: nothing was made"
    while read -r path; do
        [[ $path == "$tmp"/* ]] || fail "temp.sh, $name: $path is not in TMPDIR"
        [[ ! -e $path ]] || fail "temp.sh, $name: $path is left behind"
    done <"$paths"
done
expect_equal "temp.sh: TMPDIR afterwards" "$(ls -A "$tmp")" ""

# --- clean-env.sh
kept=$(env -i PATH="$PATH" MVSIM_GENICAM=discover MVSIM_SIM=0 MVSIM_DEVICES=/x MVSIM_LOCK_DIR=/l \
    QT_LOGGING_RULES='*=false' QT_LOGGING_CONF=/c QT_MESSAGE_PATTERN=p QT_FATAL_WARNINGS=1 \
    QT_QPA_PLATFORM=offscreen OTHER=o bash -c \
    'source "$1/clean-env.sh"; clean_env "${@:2}"; env | grep -E "^(MVSIM_|QT_|OTHER=)" | sort' \
    check "$lib" MVSIM_LOCK_DIR)
expect_equal "clean_env MVSIM_LOCK_DIR: what is left" "$kept" "MVSIM_LOCK_DIR=/l
OTHER=o
QT_QPA_PLATFORM=offscreen"

# --- record.sh
page="$work/docs dir/page.md"
mkdir "$work/docs dir"
printf '# Page\n<!-- a:begin -->\nold a\n<!-- a:end -->\n<!-- b:begin -->\nold b\n<!-- b:end -->\nend\n' \
    >"$page"
chmod 640 "$page"
body="$work/body\\n one"
printf 'new b\nsecond line\n' >"$body"
(cd "$work" && bash -c 'set -euo pipefail; source "$1/record.sh"; record_section b "$2" "$3"' \
    check "$lib" "$body" "$page") || fail "record_section failed"
expect_equal "record_section: the page" "$(cat "$page")" "# Page
<!-- a:begin -->
old a
<!-- a:end -->
<!-- b:begin -->
new b
second line
<!-- b:end -->
end"
expect_equal "record_section: the page's mode" "$(stat -c %a "$page")" 640
expect_equal "record_section: files beside the page" "$(ls -A "$work/docs dir")" page.md
printed=$(cd "$work" && bash -c 'set -euo pipefail; source "$1/record.sh"; record_or_print b "$2" 0 done' \
    check "$lib" "$body")
expect_equal "record_or_print without recording" "$printed" "new b
second line"
[[ ! -e "$work/docs" ]] || fail "record_or_print without recording wrote docs/"
printed=$(cd "$work" && bash -c 'set -euo pipefail; source "$1/record.sh"; record_or_print soak "$2" 1 "== done"' \
    check "$lib" "$body")
expect_equal "record_or_print: its message" "$printed" "== done"
grep -qzF $'<!-- soak:begin -->\nnew b\nsecond line\n<!-- soak:end -->' "$work/docs/reliability.md" ||
    fail "record_or_print on a new page: $(cat "$work/docs/reliability.md")"
expect_equal "record_or_print: files beside the new page" "$(ls -A "$work/docs")" reliability.md

# --- install.sh, with stand-ins: dpkg-query knows the packages listed in $work/installed,
# apt-get, sudo and env log how they were called.
bin="$work/stand-in bin"
mkdir "$bin"
cat >"$bin/dpkg-query" <<'STUB'
#!/usr/bin/env bash
grep -qx "${*: -1}" "$LIB_CHECK/installed" || exit 1
printf 'install ok installed'
STUB
# apt-get fails as with a held lock while $LIB_CHECK/locked counts tries left to fail (each try
# takes one), and as with a missing package when $LIB_CHECK/broken exists.
cat >"$bin/apt-get" <<'STUB'
#!/usr/bin/env bash
echo "apt-get $* (DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-})" >>"$LIB_CHECK/calls"
if [[ -e "$LIB_CHECK/broken" ]]; then
    echo "E: Unable to locate package lintian" >&2
    exit 100
fi
locked=$(cat "$LIB_CHECK/locked" 2>/dev/null || echo 0)
if ((locked > 0)); then
    echo $((locked - 1)) >"$LIB_CHECK/locked"
    echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
    echo "N: Be aware that removing the lock file is not a solution and may break your system." >&2
    echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
    exit 100
fi
STUB
cat >"$bin/sudo" <<'STUB'
#!/usr/bin/env bash
echo "sudo" >>"$LIB_CHECK/calls"
# sudo clears the environment but for what it keeps.
exec env -i PATH="$PATH" LIB_CHECK="$LIB_CHECK" "$@"
STUB
cat >"$bin/id" <<'STUB'
#!/usr/bin/env bash
echo "$LIB_CHECK_UID"
STUB
chmod +x "$bin"/*
printf 'cmake\ng++\n' >"$work/installed"
install_run() { # UID PACKAGE...
    : >"$work/calls"
    rm -f "$work/locked" "$work/broken"
    env -u DEBIAN_FRONTEND LIB_CHECK="$work" LIB_CHECK_UID="$1" PATH="$bin:$PATH" \
        bash -c 'set -euo pipefail; source "$1/install.sh"; install_packages "${@:2}"' \
        check "$lib" "${@:2}"
}
expect_equal "install_packages, all installed: output" "$(install_run 1000 cmake g++)" ""
expect_equal "install_packages, all installed: calls" "$(cat "$work/calls")" ""
expect_equal "install_packages as root: output" "$(install_run 0 cmake python3 g++ lintian)" \
    "== installing: python3 lintian"
expect_equal "install_packages as root: calls" "$(cat "$work/calls")" \
    "apt-get -o DPkg::Lock::Timeout=0 update -qq (DEBIAN_FRONTEND=)
apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends python3 lintian (DEBIAN_FRONTEND=noninteractive)"
install_run 1000 python3 >/dev/null
expect_equal "install_packages through sudo: calls" "$(cat "$work/calls")" "sudo
apt-get -o DPkg::Lock::Timeout=0 update -qq (DEBIAN_FRONTEND=)
sudo
apt-get -o DPkg::Lock::Timeout=0 install -y -qq --no-install-recommends python3 (DEBIAN_FRONTEND=noninteractive)"

# Another package manager holds the lock: install_packages waits, says so once, and each later
# try lets apt-get wait too; one that holds it past LXCAM_APT_LOCK_TIMEOUT, or another error,
# fails as apt-get did (exit 100) with its errors.
locked_run() { # LOCKED_TRIES TIMEOUT: install_packages python3 as root; its output, then "status N"
    local status=0 output
    output=$(: >"$work/calls"; echo "$1" >"$work/locked"
        LXCAM_APT_LOCK_TIMEOUT=$2 LIB_CHECK="$work" LIB_CHECK_UID=0 PATH="$bin:$PATH" \
        bash -c 'set -euo pipefail; source "$1/install.sh"; install_packages python3' check "$lib" \
        2>"$work/errors") || status=$?
    printf '%s\nstatus %s' "$output" "$status"
}
expect_equal "install_packages, lock held for two tries: output" "$(locked_run 2 60)" \
    "== installing: python3
== waiting up to 60 s for another package manager to let go of its lock: E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)
status 0"
calls=$(cat "$work/calls")
expect_equal "install_packages, lock held for two tries: tries" "$(grep -c . <<<"$calls")" 4
[[ "$(sed -n 1p <<<"$calls")" == "apt-get -o DPkg::Lock::Timeout=0 update -qq"* ]] ||
    fail "install_packages, lock held: the first try waits: $calls"
grep -qE "^apt-get -o DPkg::Lock::Timeout=[1-9][0-9]* update -qq" <<<"$calls" ||
    fail "install_packages, lock held: a later try does not let apt-get wait: $calls"
expect_equal "install_packages, lock held for two tries: errors" "$(cat "$work/errors")" ""
expect_equal "install_packages, lock held past the timeout" "$(locked_run 5 0)" \
    "== installing: python3
status 100"
grep -qF "E: Could not get lock /var/lib/dpkg/lock-frontend" "$work/errors" ||
    fail "install_packages, lock held past the timeout: apt-get's errors: $(cat "$work/errors")"
touch "$work/broken"
expect_equal "install_packages, another error: output" "$(locked_run 0 60)" \
    "== installing: python3
status 100"
expect_equal "install_packages, another error: tries" "$(grep -c . "$work/calls")" 1
expect_equal "install_packages, another error: errors" "$(cat "$work/errors")" \
    "E: Unable to locate package lintian"
rm -f "$work/broken"

# --- i386.sh, on the same stand-ins and a dpkg that tells the machine's architecture
# ($work/arch) and the foreign ones ($work/foreign), and adds one unless $work/no-add exists.
cat >"$bin/dpkg" <<'STUB'
#!/usr/bin/env bash
case $1 in
--print-architecture) cat "$LIB_CHECK/arch" ;;
--print-foreign-architectures) cat "$LIB_CHECK/foreign" ;;
--add-architecture)
    echo "dpkg --add-architecture $2" >>"$LIB_CHECK/calls"
    [[ ! -e "$LIB_CHECK/no-add" ]] || exit 2
    echo "$2" >>"$LIB_CHECK/foreign" ;;
*) exit 2 ;;
esac
STUB
chmod +x "$bin/dpkg"
i386_run() { # ARCH FOREIGN [broken] [no-add]: prepare_i386 as root; its output, then "status N"
    local status=0 output
    : >"$work/calls"
    rm -f "$work/broken" "$work/no-add"
    echo "$1" >"$work/arch"
    printf '%s' "$2" >"$work/foreign"
    [[ "${3:-}" != broken ]] || touch "$work/broken"
    [[ "${4:-}" != no-add ]] || touch "$work/no-add"
    output=$(LIB_CHECK="$work" LIB_CHECK_UID=0 PATH="$bin:$PATH" bash -c \
        'set -euo pipefail; source "$1/install.sh"; source "$1/i386.sh"; prepare_i386' check "$lib" \
        2>/dev/null) || status=$?
    printf '%s\nstatus %s' "$output" "$status"
}
expect_equal "prepare_i386 on arm64" "$(i386_run arm64 '')" \
    "the i386 libraries install beside amd64 ones only, and this machine is 'arm64'
status 1"
expect_equal "prepare_i386 on arm64: calls" "$(cat "$work/calls")" ""
packages=$(bash -c 'source "$1/i386.sh"; printf "%s\n" "${i386_packages[@]}"' check "$lib")
printf '%s\n' "$packages" >>"$work/installed"
expect_equal "prepare_i386, i386 to add, packages there" "$(i386_run amd64 '')" "
status 0"
expect_equal "prepare_i386, i386 to add: calls" "$(cat "$work/calls")" "dpkg --add-architecture i386"
expect_equal "prepare_i386, i386 there: calls" "$(i386_run amd64 i386 >/dev/null; cat "$work/calls")" ""
expect_equal "prepare_i386, dpkg refuses i386" "$(i386_run amd64 '' '' no-add)" \
    "dpkg cannot add the i386 architecture (as root, or through sudo)
status 1"
grep -vx 'qtbase5-dev:i386' <<<"$packages" >"$work/installed"
expect_equal "prepare_i386, a package apt-get cannot install" "$(i386_run amd64 i386 broken)" \
    "the i386 packages cannot be installed here (apt-get's message above)
status 1"
grep -q 'install .*qtbase5-dev:i386' "$work/calls" ||
    fail "prepare_i386: apt-get was not asked for the missing package: $(cat "$work/calls")"
rm -f "$work/broken"

((failures == 0)) || exit 1
echo "PASS: scripts/lib"
