# shellcheck shell=bash
# Temporary files and folders that go when the script ends, however it ends: success, failure
# under `set -e`, exit, or a signal (bash runs the EXIT trap then too). Sourcing sets the EXIT
# trap; a script that needs an exit action of its own calls remove_temps from it. The trap is
# not inherited by subshells, so paths are registered in the script's own shell (not inside a
# pipeline or $(...)). Sourced, not run.

[[ -v lxcam_temps ]] || lxcam_temps=()

# remove_temps: removes every path registered so far.
remove_temps() {
    ((${#lxcam_temps[@]} == 0)) || rm -rf -- "${lxcam_temps[@]}"
    lxcam_temps=()
}
trap remove_temps EXIT

# remove_at_exit PATH...: PATH goes at exit (if it is still there).
remove_at_exit() {
    lxcam_temps+=("$@")
}

# new_temp NAME [MKTEMP_OPTION...]: sets the variable NAME to a new temporary file (a folder
# with -d; a template as for mktemp), which goes at exit.
new_temp() {
    local lxcam_new_path
    lxcam_new_path=$(mktemp "${@:2}") || return 1
    remove_at_exit "$lxcam_new_path"
    printf -v "$1" "%s" "$lxcam_new_path"
}
