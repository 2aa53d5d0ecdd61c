#!/bin/sh
# Prints a tool's --help (or --version) for help2man: TOOL ARGS... runs TOOL with ARGS and
# rewrites two layouts that help2man would misread:
# - further synopsis lines, aligned under "Usage: <tool>", become "   or: <tool> ...", so that
#   every form of the command lands in SYNOPSIS;
# - an "Exit codes:" block laid out in columns ("0 success    1 ...") gets one code per line,
#   the code and its meaning two blanks apart, which help2man makes a list of.
set -e
tool=$1
shift
help=$("$tool" "$@")
printf '%s\n' "$help" | awk -v name="${tool##*/}" '
    NR > 1 && usage && /^$/ { usage = 0 }
    NR == 1 && /^Usage:/ { usage = 1 }
    NR > 1 && usage && index($0, " " name " ") && $1 == name {
        sub(/^ +/, ""); print "   or: " $0; next
    }
    /^Exit codes:$/ { codes = 1; print; next }
    codes && /^$/ { codes = 0 }
    codes {
        line = $0; sub(/^ +/, "", line)
        n = split(line, entry, /  +/)
        for (i = 1; i <= n; i++) {
            if (match(entry[i], /^[0-9]+ /))
                printf "  %-5s  %s\n", substr(entry[i], 1, RLENGTH - 1), substr(entry[i], RLENGTH + 1)
            else
                printf "         %s\n", entry[i]
        }
        next
    }
    { print }'
