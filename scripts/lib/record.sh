# Shared by scripts/soak.sh and scripts/fuzz.sh: the machine a run was made on, and the page
# docs/reliability.md, whose sections each command rewrites with its latest figures.
# Sourced, not run.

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
| fuzzing with libFuzzer: camera keys x device lists, frame records, property records | `bash scripts/fuzz.sh [--seconds S]` (default 60 s per target) | by hand |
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
    awk -v name="$name" -v body="$body" '
        $0 == "<!-- " name ":begin -->" {
            print
            while ((getline line < body) > 0) print line
            skip = 1
            next
        }
        $0 == "<!-- " name ":end -->" { skip = 0 }
        !skip { print }
    ' "$page" >"$page.new"
    mv "$page.new" "$page"
}

# Sanitizer reports in a log file.
sanitizer_reports() {
    grep -cE 'ERROR: (AddressSanitizer|LeakSanitizer)|WARNING: ThreadSanitizer|runtime error:' "$1" || true
}
