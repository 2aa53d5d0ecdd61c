# shellcheck shell=bash
# Sourced by every script and shell check that runs the project's programs for a result (tests,
# benchmarks, the demo): the settings of the stand-in and of Qt's logging that a developer's
# shell may carry, and that would change what those programs see or print, are dropped. A
# GenICam setting would make tests discover cameras on the machine's network, a device file or
# MVSIM_SIM=0 would replace the built-in simulated cameras, a lock folder would be shared with
# other runs, and Qt's logging rules, message pattern or fatal warnings would hide, reshape or
# abort on the log lines that tests compare. Whoever needs one of them (the GenICam checks, the
# benchmarks' own variants) sets it for the one command.
unset MVSIM_GENICAM MVSIM_SIM MVSIM_DEVICES MVSIM_LOCK_DIR \
    QT_LOGGING_RULES QT_LOGGING_CONF QT_MESSAGE_PATTERN QT_FATAL_WARNINGS
