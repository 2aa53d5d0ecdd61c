"""pip install ./python into fresh virtual environments of Debian's Python and of a second
CPython: the wheel built in one venv installs into another, lxcam.load() finds the module the
wheel carries (or a plug-in folder installed beside the package, preferred), the package's
tests run against the installed package (no PYTHONPATH), and mypy reads its types.

The wheels' CMake build folders are kept in LXCAM_WHEEL_CACHE (one per interpreter), so a
second run compiles nothing that did not change. pip is told to fetch nothing (--no-index):
what a build needs is on the machine.
"""

import glob
import os
import shutil
import subprocess
import sysconfig
import tempfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
PATIENCE = 900.0
DEBIAN = "/usr/bin/python3"
# The second CPython: pyenv's, the first of these there is.
SECONDS = [f"/root/.pyenv/versions/{v}/bin/python3"
           for v in ("3.12.1", "3.13.0", "3.10.13", "3.9.18")]


def _second():
    return next((p for p in SECONDS if os.access(p, os.X_OK)), None)


def _env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env.update(extra)
    return env


def _run(command, cwd, **kwargs):
    done = subprocess.run(command, cwd=cwd, env=_env(), capture_output=True, text=True,
                          timeout=PATIENCE, **kwargs)
    assert done.returncode == 0, f"{command}: exit {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


def _venv(python, folder, system_site):
    command = [python, "-m", "venv", folder]
    if system_site:
        command.insert(3, "--system-site-packages")  # Debian's numpy, pytest, mypy
    _run(command, cwd=folder if os.path.isdir(folder) else None)
    return os.path.join(folder, "bin", "python")


def _has(python, module):
    return subprocess.run([python, "-c", f"import {module}"], env=_env(),
                          capture_output=True).returncode == 0


@pytest.fixture(scope="module")
def work():
    folder = tempfile.mkdtemp(prefix="lxcam venv ")
    yield folder
    shutil.rmtree(folder, ignore_errors=True)


def _installed(work, python, name):
    """A venv of python with the package built by pip in another venv and installed."""
    system_site = python == DEBIAN
    builder = _venv(python, os.path.join(work, f"{name}-builder"), system_site)
    wheels = os.path.join(work, f"{name}-wheels")
    cache = os.path.join(os.environ["LXCAM_WHEEL_CACHE"], name)
    # The Debian package's plug-in folder, which the package prefers to its own, stands here
    # in a folder of the test's: the machine may have the package installed (or another
    # build's install check install it at any time).
    system = os.path.join(os.environ["LXCAM_WHEEL_CACHE"], f"{name}-system", "plugins")
    shutil.rmtree(os.path.dirname(system), ignore_errors=True)
    _run([builder, "-m", "pip", "wheel", "--no-index", "--no-deps", "-w", wheels,
          # Two compile jobs: the rest of the test command runs beside this build.
          f"--config-settings=build-dir={cache}", "--config-settings=jobs=2",
          f"--config-settings=cmake-define=LXCAM_PYTHON_SYSTEM_PLUGIN_DIR={system}",
          os.path.join(SOURCE, "python")], cwd=work)
    wheel = glob.glob(os.path.join(wheels, "lxcam-*.whl"))
    assert len(wheel) == 1, wheel
    user = _venv(python, os.path.join(work, name), system_site)
    # Debian's venv has numpy from the system; the second CPython none: the package is
    # installed without it and only what needs no array is tried there.
    _run([user, "-m", "pip", "install", "--no-index", *([] if system_site else ["--no-deps"]),
          wheel[0]], cwd=work)
    return user, system


INTERPRETERS = [pytest.param((DEBIAN, "debian"), id="debian")]
if _second():
    INTERPRETERS.append(pytest.param((_second(), "second"), id="second"))
else:
    INTERPRETERS.append(pytest.param((None, "second"), id="second", marks=pytest.mark.skip(
        reason="no second CPython on this machine (pyenv's under /root/.pyenv)")))


@pytest.fixture(scope="module", params=INTERPRETERS)
def venv(request, work):
    python, name = request.param
    user, system = _installed(work, python, name)
    return user, os.path.join(work, name), system


CHECK = """
import os, sys, lxcam
mod = lxcam.load()
here = os.path.dirname(lxcam.__file__)
print(mod.path)
print(here)
print(lxcam.__version__)
with mod.open(1, mode=lxcam.Mode.SOFTWARE) as cam:
    f = cam.snap(timeout=60)
    print(f.index, f.module_frame_count, f.time > 0)
"""


def test_the_installed_package_runs_on_the_module_it_carries(venv, work):
    python, prefix, _ = venv
    out = _run([python, "-c", CHECK], cwd=work).splitlines()
    package = out[1]
    assert package.startswith(os.path.join(prefix, "lib", "python3")), package
    assert out[0] == os.path.join(package, "plugins", "lxCam_140.so")
    assert out[3] == "1 1 True"


@pytest.mark.parametrize("where", ["beside the package", "the Debian package's"])
def test_an_installed_plug_in_folder_is_preferred(venv, work, where):
    python, prefix, system = venv
    carried = os.path.dirname(_run([python, "-c", "import lxcam; print(lxcam.load().path)"],
                                   cwd=work).strip())
    if where == "beside the package":  # a prefix's layout: <prefix>/lib/<multiarch>/lxcam
        installed = os.path.join(prefix, "lib", sysconfig.get_config_var("MULTIARCH") or
                                 "x86_64-linux-gnu", "lxcam", "plugins")
    else:
        installed = system
    shutil.copytree(carried, installed)
    shutil.copytree(os.path.join(carried, "..", "sdk-standin"),
                    os.path.join(installed, "..", "sdk-standin"), dirs_exist_ok=True)
    try:
        path = _run([python, "-c", "import lxcam; print(lxcam.load().path)"], cwd=work).strip()
        assert path == os.path.join(installed, "lxCam_140.so")
    finally:
        shutil.rmtree(os.path.dirname(installed))


def test_the_package_s_tests_pass_against_the_installed_package(venv, work):
    python, _, _ = venv
    if not _has(python, "numpy") or not _has(python, "pytest"):
        pytest.skip("no numpy and pytest for this interpreter here (no package index)")
    _run([python, "-m", "pytest", "-q", "-p", "no:cacheprovider", f"--rootdir={HERE}",
          os.path.join(HERE, "test_package.py"), os.path.join(HERE, "test_recording.py"),
          os.path.join(HERE, "test_frames.py")], cwd=work)


TYPED = """
import lxcam
mod: lxcam.Module = lxcam.load()
with mod.open(1, mode=lxcam.Mode.SOFTWARE, exposure=2000) as cam:
    f = cam.snap(timeout=1.0)
    index: int = f.index
    seconds: float = f.time
    shape = f.array.shape
    for g in cam.frames(3):
        print(g.module_frame_count + index, seconds, shape)
with mod.station([1, 2], mode="software") as st:
    for s in st.sets(2):
        missing: list[str] = s.missing
        print(s.trigger + 1, s.complete, missing, st.report["complete_sets"])
rec = lxcam.Recording("/nowhere")
print(len(rec), rec.format)
"""
WRONG = TYPED + "\nwrong: str = f.index\n"


def test_mypy_reads_the_package_s_types(venv, work):
    python, _, _ = venv
    if not _has(python, "mypy"):
        pytest.skip("no mypy for this interpreter here (Debian's python3-mypy is for Debian's)")
    for name, text, passes in (("typed.py", TYPED, True), ("wrong.py", WRONG, False)):
        script = os.path.join(work, name)
        with open(script, "w") as f:
            f.write(text)
        done = subprocess.run([python, "-m", "mypy", "--no-incremental", "--strict", script],
                              cwd=work, env=_env(), capture_output=True, text=True,
                              timeout=PATIENCE)
        assert (done.returncode == 0) == passes, done.stdout
        if not passes:
            line = TYPED.count("\n") + 2
            assert f"wrong.py:{line}: error: Incompatible types" in done.stdout, done.stdout
