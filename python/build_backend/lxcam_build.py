"""The build backend of the lxcam package (PEP 517), on the standard library alone.

pip install ./python and pip wheel ./python call build_wheel: the whole project is configured
with CMake for the interpreter that runs this (its headers, its ABI tag), the extension, the
camera module and the SDK stand-in are built, and CMake's component "wheel" is installed into
the wheel's root (python/CMakeLists.txt says what goes where). Nothing is fetched: CMake finds
Qt, pybind11 and the compilers where the machine has them.

Settings, as pip passes them (--config-settings NAME=VALUE) or from the environment:
  build-dir  (LXCAM_WHEEL_BUILD_DIR)  a CMake build folder kept between builds, so that a
                                      second build of the same interpreter compiles only what
                                      changed; by default a temporary folder
  jobs       (LXCAM_WHEEL_JOBS)       parallel compile jobs (default: CMake's)
  cmake-define                        NAME=VALUE, a CMake cache entry of the build (repeated
                                      for several), such as LXCAM_PYTHON_SYSTEM_PLUGIN_DIR
"""

import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_DIR = os.path.dirname(PYTHON_DIR)
NAME = "lxcam"
TARGETS = ("lxcam_python", "lxCam_140", "MvCameraControl")


def _setting(config_settings, name, variable):
    value = (config_settings or {}).get(name)
    if isinstance(value, list):
        value = value[-1]
    return value or os.environ.get(variable) or None


def _tag():
    """The wheel's tag for this interpreter: cpXY-cpXY<abiflags>-<platform>."""
    python = "cp%d%d" % sys.version_info[:2]
    abi = python + getattr(sys, "abiflags", "")
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{abi}-{platform}"


def _version(build_dir):
    """The project's version, as CMake read it from project() (the one place it is kept)."""
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise RuntimeError(f"CMake wrote no project version into {build_dir}/CMakeCache.txt")


def _run(command):
    print("lxcam build:", " ".join(command), flush=True)
    subprocess.run(command, check=True, stdout=sys.stderr)


def _defines(config_settings):
    value = (config_settings or {}).get("cmake-define") or []
    return [value] if isinstance(value, str) else list(value)


def _cmake(build_dir, stage, jobs, defines):
    configure = ["cmake", "-S", SOURCE_DIR, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release",
                 "-DLXCAM_BUILD_TESTS=OFF", "-DLXCAM_PYTHON_WHEEL=ON",
                 f"-DPython3_EXECUTABLE={sys.executable}",
                 f"-DCMAKE_INSTALL_PREFIX={stage}"] + [f"-D{d}" for d in defines]
    if shutil.which("ninja") and not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        configure.append("-GNinja")
    if shutil.which("ccache"):
        configure += ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"]
    _run(configure)
    build = ["cmake", "--build", build_dir, "--target", *TARGETS]
    if jobs:
        build += ["-j", str(jobs)]
    _run(build)
    _run(["cmake", "--install", build_dir, "--component", "wheel", "--prefix", stage])


def _metadata(version):
    return "\n".join([
        "Metadata-Version: 2.1",
        f"Name: {NAME}",
        f"Version: {version}",
        "Summary: Camera modules of the lxCam family driven from Python, frames as numpy arrays",
        "Requires-Python: >=3.9",
        "Requires-Dist: numpy",
        "Classifier: Programming Language :: Python :: 3",
        "Classifier: Operating System :: POSIX :: Linux",
        "Classifier: Typing :: Typed",
        "",
    ])


def _wheel_file(tag):
    return f"Wheel-Version: 1.0\nGenerator: lxcam_build\nRoot-Is-Purelib: false\nTag: {tag}\n"


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}"


def _write_wheel(stage, wheel_directory, version):
    tag = _tag()
    name = f"{NAME}-{version}-{tag}.whl"
    dist_info = f"{NAME}-{version}.dist-info"
    records = []
    path = os.path.join(wheel_directory, name)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as wheel:
        for folder, subfolders, files in os.walk(stage):
            subfolders.sort()
            for file in sorted(files):
                full = os.path.join(folder, file)
                inside = os.path.relpath(full, stage).replace(os.sep, "/")
                with open(full, "rb") as f:
                    data = f.read()
                info = zipfile.ZipInfo(inside, date_time=(2020, 1, 1, 0, 0, 0))
                info.external_attr = (os.stat(full).st_mode & 0o777 | 0o100000) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                wheel.writestr(info, data)
                records.append(_record_line(inside, data))
        for file, text in (("METADATA", _metadata(version)), ("WHEEL", _wheel_file(tag))):
            inside = f"{dist_info}/{file}"
            wheel.writestr(inside, text)
            records.append(_record_line(inside, text.encode()))
        records.append(f"{dist_info}/RECORD,,")
        wheel.writestr(f"{dist_info}/RECORD", "\n".join(records) + "\n")
    return name


# PEP 517 hooks.

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    kept = _setting(config_settings, "build-dir", "LXCAM_WHEEL_BUILD_DIR")
    jobs = _setting(config_settings, "jobs", "LXCAM_WHEEL_JOBS")
    with tempfile.TemporaryDirectory(prefix="lxcam-wheel-") as work:
        build_dir = os.path.abspath(kept) if kept else os.path.join(work, "build")
        stage = os.path.join(work, "stage")
        _cmake(build_dir, stage, jobs, _defines(config_settings))
        return _write_wheel(stage, wheel_directory, _version(build_dir))


def build_sdist(sdist_directory, config_settings=None):
    # The package is built from the project's checkout (its parent folder), not from a
    # source archive of python/ alone.
    raise NotImplementedError("lxcam is built from the project's checkout: pip install ./python")
