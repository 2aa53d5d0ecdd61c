# shellcheck shell=bash disable=SC2154  # $work is the caller's
# Sourced by the install checks: check_man_page PAGE TOOL NAME_LINE renders the manual page PAGE
# with man -l and fails (through the caller's fail) unless it renders without a warning, its
# NAME section is NAME_LINE, its SYNOPSIS names TOOL by its name only, and every long option
# TOOL --help names is in it (the page was made from this very tool). Uses $work for its files.
check_man_page() {
    local page=$1 tool=$2 name_line=$3 option missing=()
    [[ -f "$page" ]] || fail "no manual page $page"
    MANWIDTH=80 LC_ALL=C man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" ||
        fail "man -l $page: exit $? $(cat "$work/man.err")"
    [[ ! -s "$work/man.err" ]] || fail "man -l $page warns: $(cat "$work/man.err")"
    # The NAME paragraph: the line after the heading, without its indentation.
    local name
    name=$(sed -n '/^NAME$/{n;s/^ *//;p;q}' "$work/man.txt")
    expect_equal "NAME of $page" "$name" "$name_line"
    # Each SYNOPSIS line names the tool alone, never by a path: help2man keeps what it cannot
    # strip of the one a tool's usage line shows (a build folder beneath a blank).
    local synopsis line
    synopsis=$(sed -n '/^SYNOPSIS$/,/^[A-Z]/{/^ /{s/^ *//;p}}' "$work/man.txt")
    [[ -n "$synopsis" ]] || fail "$page has no SYNOPSIS"
    while read -r line; do
        [[ "$line" == "${tool##*/} "* && "$line" != */* ]] ||
            fail "$page: a SYNOPSIS line that is not of ${tool##*/} by its name: '$line'"
    done <<<"$synopsis"
    QT_QPA_PLATFORM=offscreen "$tool" --help >"$work/help.txt" 2>/dev/null ||
        fail "$tool --help: exit $?"
    while read -r option; do
        grep -qF -- "$option" "$work/man.txt" || missing+=("$option")
    done < <(grep -oE -- '--[a-z][a-z-]*' "$work/help.txt" | sort -u)
    ((${#missing[@]} == 0)) || fail "$page lacks what $tool --help names: ${missing[*]}"
}
