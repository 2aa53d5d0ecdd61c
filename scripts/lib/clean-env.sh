# shellcheck shell=bash
# The settings of the stand-in and of Qt's logging that a developer's shell may carry and that
# must not reach tests, benchmarks, the soak, fuzzing or the demo: a GenICam setting would make
# them discover cameras on the machine's network, a device file or MVSIM_SIM=0 would replace the
# built-in simulated cameras, a lock folder would be shared with other runs, and Qt's logging
# rules, message pattern or fatal warnings would hide, reshape or abort on the log lines that
# tests compare. Whoever needs one of them (the GenICam checks, the benchmarks' own variants)
# sets it for the one command. Sourced, not run; sourcing changes nothing until clean_env.

lxcam_leaky_settings=(
    MVSIM_GENICAM MVSIM_SIM MVSIM_DEVICES MVSIM_LOCK_DIR
    QT_LOGGING_RULES QT_LOGGING_CONF QT_MESSAGE_PATTERN QT_FATAL_WARNINGS
)

# clean_env [KEPT...]: unsets every setting of the list but the ones named (a test that ctest
# gives a setting of its own keeps it).
clean_env() {
    local name
    for name in "${lxcam_leaky_settings[@]}"; do
        [[ " $* " == *" $name "* ]] || unset "$name"
    done
}
