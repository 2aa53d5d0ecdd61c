# shellcheck shell=bash
# Sourced by the installation checks: how they fail, and the one comparison they all make.

# fail MESSAGE...: says what went wrong on stderr and ends the check with exit 1.
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# expect_equal WHAT ACTUAL EXPECTED: fails naming WHAT unless the two texts are equal.
expect_equal() {
    [[ "$2" == "$3" ]] || fail "$1: got '$2', expected '$3'"
}
