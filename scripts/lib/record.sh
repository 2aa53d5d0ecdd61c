# shellcheck shell=bash
# Shared by scripts/soak.sh, scripts/fuzz.sh and scripts/loss.sh: the machine a run was made on,
# the page docs/reliability.md, whose sections each command rewrites with its latest figures,
# and the count of sanitizer reports in a log. Sourced, not run.

# shellcheck source=scripts/lib/temp.sh
source "$(dirname "${BASH_SOURCE[0]}")/temp.sh"

machine_line() {
    local cpu
    cpu=$(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | sed 's/.*: *//')
    echo "$(date -u '+%Y-%m-%d %H:%M UTC'); $(uname -a); ${cpu:-unknown CPU}, $(nproc) cores, $(awk '/^MemTotal:/ {printf "%d", $2 / 1048576}' /proc/meminfo) GiB"
}

reliability_page_header() {
    cat <<'PAGE'
# Reliability

How lxCam_140 holds up when the SDK refuses calls, when cameras are closed and deleted while
frames arrive at full rate, and when the host or the camera hands it hostile input. Every figure
below was written by the command that produced it, with the date and the machine; run the
command again to refresh its section.

| What | Command | Where it runs |
|---|---|---|
| whole test suite, plain and under AddressSanitizer + UndefinedBehaviorSanitizer and ThreadSanitizer (fault matrix, close under load with a short count, hostile host input included) | `bash scripts/test.sh` | CI, every run |
| long soak: fault matrix and close under load, under both sanitizers | `bash scripts/soak.sh [--cycles N] [--presets "asan tsan"]` (default 100,000 cycles per preset) | by hand |
| fuzzing with libFuzzer: camera keys x device lists, frame records, property records, the simulated cameras' device file | `bash scripts/fuzz.sh [--seconds S]` (default 60 s per target) | by hand |
| CI's short rounds: every fuzz target for 20 s, a 10,000-cycle soak under both sanitizers | `bash scripts/ci-extra.sh` | CI, after the tests |
| cameras killed during a grab, restarted, held by a dead holder; packet loss (emulator on loopback, private network namespace) | `bash scripts/loss.sh [--rounds N] [--presets "default asan tsan"]` (default 5 rounds) | by hand; one round of each runs in CI as the tests genicam.loss and genicam.packet_loss |

Terms: a *cycle* is one opening of a camera object followed by grabbing at full rate and then a
stop and close, a close while grabbing, or a delete while grabbing, on one of several host
threads that share four simulated cameras, with the stand-in poisoning every frame buffer once
its callback has returned. A *fault* is one SDK call that the stand-in was told to refuse: every
call of every operation once, with an ordinary result and with one whose highest bit is set (the
fault matrix), plus the refusals the soak scripts at random while it runs. *Sanitizer reports*
counts every AddressSanitizer, LeakSanitizer, UndefinedBehaviorSanitizer and ThreadSanitizer
report in the run's output; any report fails the run.

<!-- soak:begin -->
No soak recorded yet.
<!-- soak:end -->

<!-- fuzz:begin -->
No fuzzing recorded yet.
<!-- fuzz:end -->

<!-- loss:begin -->
No camera loss recorded yet.
<!-- loss:end -->
PAGE
}

# record_section NAME BODY_FILE [PAGE]: replaces the section NAME of the page with the file.
record_section() {
    local name=$1 body=$2 page=${3:-docs/reliability.md}
    mkdir -p "$(dirname "$page")"
    [ -f "$page" ] || reliability_page_header >"$page"
    local new
    new_temp new "$page.XXXXXX"
    # The body's name through the environment: awk -v would read backslashes in it as escapes.
    LXCAM_SECTION_BODY=$body awk -v name="$name" '
        $0 == "<!-- " name ":begin -->" {
            print
            while ((getline line < ENVIRON["LXCAM_SECTION_BODY"]) > 0) print line
            skip = 1
            next
        }
        $0 == "<!-- " name ":end -->" { skip = 0 }
        !skip { print }
    ' "$page" >"$new"
    chmod --reference="$page" "$new"
    mv "$new" "$page"
}

# record_or_print NAME BODY_FILE RECORD DONE_MESSAGE: with RECORD 1, the file becomes the
# section NAME of docs/reliability.md and DONE_MESSAGE is printed; with RECORD 0 the file is
# printed instead (the options --no-record of the scripts).
record_or_print() {
    local name=$1 body=$2 record=$3 done_message=$4
    if ((record)); then
        record_section "$name" "$body"
        echo "$done_message"
    else
        cat "$body"
    fi
}

# Sanitizer reports in a log file.
sanitizer_reports() {
    grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:' "$1" || true
}
