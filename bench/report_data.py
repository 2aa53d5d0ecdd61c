"""The result files of a benchmark run as bench/report.py reads them, the figures as the page
writes them, and the machine the run was on."""

import json
import os
import platform
import subprocess

import goals


def load(path):
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def command(*args):
    try:
        return subprocess.run(args, capture_output=True, text=True, check=False).stdout.strip()
    except OSError:
        return ""


class Results:
    """The benchmarks of one result file, by run name."""

    def __init__(self, data):
        self.data = data
        self.runs = {}
        self.errors = {}
        for b in (data or {}).get("benchmarks", []):
            name = b["run_name"]
            if b.get("error_occurred"):
                self.errors[name] = b.get("error_message", "error")
                continue
            if b.get("run_type") == "aggregate":
                if b.get("aggregate_name") == "median":
                    self.runs[name] = b
            else:
                self.runs.setdefault(name, b)

    def find(self, prefix):
        for name, b in self.runs.items():
            if name == prefix or name.startswith(prefix + "/"):
                return b
        return None

    def error(self, prefix):
        for name, message in self.errors.items():
            if name == prefix or name.startswith(prefix + "/"):
                return message
        return None

    def ns(self, prefix):
        """Real time per iteration in nanoseconds (median of the repetitions)."""
        b = self.find(prefix)
        if b is None:
            return None
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        return b["real_time"] * scale

    def counter(self, prefix, name):
        b = self.find(prefix)
        return None if b is None else b.get(name)


def fmt_ns(v):
    if v is None:
        return "n/a"
    if v >= 1e6:
        return f"{v / 1e6:.2f} ms"
    if v >= 1e3:
        return f"{v / 1e3:.2f} µs"
    return f"{v:.1f} ns"


def fmt(v, digits=2, suffix=""):
    return "n/a" if v is None else f"{v:,.{digits}f}{suffix}"


def ratio(a, b):
    if a is None or b is None or b == 0:
        return None
    return a / b


def with_spread(b, key, digits):
    """A ratio counter with the quartiles of its rounds."""
    if b is None or b.get(key) is None:
        return "n/a"
    q1, q3 = b.get(key + "_q1"), b.get(key + "_q3")
    text = fmt(b.get(key), digits)
    if q1 is not None and q3 is not None:
        text += f" ({fmt(q1, digits)}–{fmt(q3, digits)})"
    return text


def quantile(values, q):
    """The value below which a share q of the values lie, between neighbours where it falls
    between two (as the benchmarks take their quartiles)."""
    v = sorted(values)
    if not v:
        return None
    at = q * (len(v) - 1)
    below = int(at)
    if below + 1 >= len(v):
        return v[-1]
    share = at - below
    return v[below] * (1 - share) + v[below + 1] * share


def verdict(ok):
    # One wording on the whole page (bench/goals.py), which scripts/bench.sh counts.
    return goals.verdict(ok)


def machine(contexts, build_dir):
    ctx = next((c for c in contexts if c), {})
    cpu = ""
    for line in command("lscpu").splitlines():
        if line.startswith("Model name:"):
            cpu = line.split(":", 1)[1].strip()
    mem = ""
    if os.path.exists("/proc/meminfo"):
        with open("/proc/meminfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("MemTotal:"):
                    mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    distro = ""
    if os.path.exists("/etc/os-release"):
        with open("/etc/os-release", encoding="utf-8") as f:
            for line in f:
                if line.startswith("PRETTY_NAME="):
                    distro = line.split("=", 1)[1].strip().strip('"')
    compiler = ""
    cache = os.path.join(build_dir, "CMakeCache.txt")
    build_type = ""
    if os.path.exists(cache):
        with open(cache, encoding="utf-8") as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    compiler = command(path, "--version").splitlines()[0:1]
                    compiler = compiler[0] if compiler else path
                if line.startswith("CMAKE_BUILD_TYPE:"):
                    build_type = line.split("=", 1)[1].strip()
    caches = ", ".join(
        f"L{c['level']} {c['type'].lower()} {c['size'] // 1024} KiB"
        for c in ctx.get("caches", []))
    benchmark_version = command("dpkg-query", "-W", "-f=${Version}", "libbenchmark-dev")
    commit = command("git", "rev-parse", "--short", "HEAD")
    if command("git", "status", "--porcelain", "--untracked-files=no"):
        commit += " (with uncommitted changes)"
    aravis = next((c.get("aravis_version") for c in contexts if c and c.get("aravis_version")),
                  "")
    rows = [
        ("CPU", f"{cpu} — {ctx.get('num_cpus', '?')} logical CPUs at "
                f"{ctx.get('mhz_per_cpu', '?')} MHz"),
        ("Caches", caches),
        ("Memory", mem),
        ("System", f"{distro}, Linux {platform.release()}"),
        ("Load average at start", ", ".join(f"{x:.2f}" for x in ctx.get("load_avg", []))),
        ("Compiler", f"{compiler}, CMake build type {build_type}"),
        ("Qt", ctx.get("qt_version", "")),
        ("Aravis", aravis or "n/a"),
        ("Google Benchmark", f"{benchmark_version} (Debian's build: "
                             f"{ctx.get('library_build_type', '?')})"),
        ("Commit", commit),
        ("Run", ctx.get("date", "")),
    ]
    return rows
