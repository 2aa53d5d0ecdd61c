# shellcheck shell=bash disable=SC2154  # $work is the caller's
# Sourced by the package checks. make_packages BUILD_DIR builds the Debian packages with CPack
# into $work/pkg and checks what they hold and declare, without installing anything; it sets
# runtime_deb, dev_deb, deb_version, libdir, the package names runtime, dev and python, and,
# where the build has the Python package, python_deb and python_exe (else both empty), and
# where it has the GStreamer plug-in, gst_deb (else empty). The
# caller sources expect.sh and owns $work.
runtime=lxcam-140
dev=lxcam-140-dev
python=python3-lxcam
gstreamer=gstreamer1.0-lxcam

# deb_paths DEB: the paths the package brings, one per line, without the leading "." and the
# trailing "/" of folders.
deb_paths() {
    dpkg-deb -c "$1" | sed -E 's/^.* \.(\/.*)$/\1/; s/\/$//' | grep -v '^$'
}

make_packages() {
    local build=$1
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 || {
        cat "$work/cpack.log" >&2
        fail "cpack -G DEB failed"
    }
    local debs=("$work"/pkg/*.deb)
    local names expected="$runtime $dev "
    python_exe=$(sed -n 's/^LXCAM_PYTHON_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")
    python_deb=
    [[ -z "$python_exe" ]] || expected="$runtime $dev $python "
    gst_deb=
    if grep -q '^LXCAM_GST_PLUGIN_DIR:INTERNAL=.' "$build/CMakeCache.txt"; then
        expected=$(tr ' ' '\n' <<<"$expected $gstreamer" | grep . | sort | tr '\n' ' ')
    fi
    names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
    expect_equal "packages made by cpack" "$names" "$expected"
    for d in "${debs[@]}"; do
        case $(dpkg-deb -f "$d" Package) in
        "$runtime") runtime_deb=$d ;;
        "$dev") dev_deb=$d ;;
        "$python") python_deb=$d ;;
        "$gstreamer") gst_deb=$d ;;
        esac
    done

    # Both carry this packaging of the version built: <version>-<Debian revision>.
    local version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    deb_version=$(dpkg-deb -f "$runtime_deb" Version)
    [[ "$deb_version" == "$version"-+([0-9]) ]] ||
        fail "package version '$deb_version' is not $version-<Debian revision>"
    expect_equal "version of $dev" "$(dpkg-deb -f "$dev_deb" Version)" "$deb_version"

    # The runtime's dependencies come from its binaries; the development package needs the
    # runtime of its very version, and Qt's CMake files for lxcam::contract's Qt5::Core.
    local depends
    depends=$(dpkg-deb -f "$runtime_deb" Depends)
    for lib in libqt5core5a libc6 libstdc++6; do
        grep -q "\b$lib\b" <<<"$depends" ||
            fail "Depends of $runtime lacks $lib (computed from the binaries?): $depends"
    done
    expect_equal "Depends of $dev" "$(dpkg-deb -f "$dev_deb" Depends)" \
        "$runtime (= $deb_version), qtbase5-dev"

    libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
    # Each package is of the architecture its binaries were built for, which the library folder
    # names (lib/i386-linux-gnu: i386, in a 32-bit build on an amd64 machine).
    local arch d
    arch=$(dpkg-architecture -qDEB_HOST_ARCH -t "${libdir#lib/}" 2>/dev/null) ||
        fail "no Debian architecture for the library folder $libdir"
    for d in "${debs[@]}"; do
        expect_equal "architecture of ${d##*/}" "$(dpkg-deb -f "$d" Architecture)" "$arch"
    done
    local files
    files=$(dpkg-deb -c "$runtime_deb")
    expect_equal "stand-in in $runtime" "$(grep -o '\./.*libMvCameraControl.*' <<<"$files")" \
        "./usr/$libdir/lxcam/sdk-standin/libMvCameraControl.so"
    for f in usr/bin/lxcam usr/bin/lxcam-view "usr/$libdir/lxcam/plugins/lxCam_140.so" \
        usr/share/man/man1/lxcam.1.gz usr/share/man/man1/lxcam-view.1.gz; do
        grep -q " \./$f\$" <<<"$files" || fail "$runtime lacks /$f"
    done
    # Nothing of the development files in the runtime, nothing to run in the development package.
    if grep -E ' \./usr/(include/|.*\.a$|.*/cmake/)' <<<"$files"; then
        fail "$runtime holds development files (above)"
    fi
    files=$(dpkg-deb -c "$dev_deb")
    for f in usr/include/lxcam/ICameraObject.h "usr/$libdir/liblxcam_contract.a" \
        "usr/$libdir/cmake/lxCamContract/lxCamContractConfig.cmake"; do
        grep -q " \./$f\$" <<<"$files" || fail "$dev lacks /$f"
    done
    if grep -E ' \./usr/(bin/|share/man/|.*\.so$)' <<<"$files"; then
        fail "$dev holds files of the runtime (above)"
    fi

    [[ -z "$python_deb" ]] || check_python_deb
    [[ -z "$gst_deb" ]] || check_gst_deb
    # Each its own copyright file in Debian's machine-readable format and its changelog, whose
    # newest entry is this version.
    local p deb
    for p in "$runtime" "$dev" ${python_deb:+"$python"} ${gst_deb:+"$gstreamer"}; do
        case $p in
        "$runtime") deb=$runtime_deb ;;
        "$dev") deb=$dev_deb ;;
        "$gstreamer") deb=$gst_deb ;;
        *) deb=$python_deb ;;
        esac
        rm -rf "$work/x" && dpkg-deb -x "$deb" "$work/x"
        head -n1 "$work/x/usr/share/doc/$p/copyright" 2>/dev/null | grep -qx \
            'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
            fail "$p: /usr/share/doc/$p/copyright is missing or not machine-readable"
        expect_equal "newest changelog entry of $p" \
            "$(gzip -cd "$work/x/usr/share/doc/$p/changelog.Debian.gz" | head -n1 | sed "s/).*/)/")" \
            "lxcam-140 ($deb_version)"
    done
    rm -rf "$work/x"
}

# The Python package: the runtime of its very version, the interpreter it was built for (its
# extension carries that minor version's ABI tag) and numpy; only the package's own files.
check_python_deb() {
    local version next depends
    version=$("$python_exe" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
    next=$("$python_exe" -c 'import sys; print("%d.%d" % (sys.version_info[0], sys.version_info[1] + 1))')
    depends=$(dpkg-deb -f "$python_deb" Depends)
    [[ "$depends" == "$runtime (= $deb_version), python3 (>= $version), python3 (<< $next), python3-numpy, "* ]] ||
        fail "Depends of $python: $depends"
    local files
    files=$(deb_paths "$python_deb" | grep -Ev '^/usr(/lib(/python3(/dist-packages)?)?|/share(/doc(/'"$python"')?)?)?$')
    expect_equal "files of $python" "$(sed -E 's/cpython-[0-9]+-[^.]*\.so$/ABI.so/' <<<"$files" | sort | tr '\n' ' ')" \
        "/usr/lib/python3/dist-packages/lxcam /usr/lib/python3/dist-packages/lxcam/__init__.py /usr/lib/python3/dist-packages/lxcam/__main__.py /usr/lib/python3/dist-packages/lxcam/_lxcam.ABI.so /usr/lib/python3/dist-packages/lxcam/_lxcam.pyi /usr/lib/python3/dist-packages/lxcam/errors.py /usr/lib/python3/dist-packages/lxcam/py.typed /usr/lib/python3/dist-packages/lxcam/recording.py /usr/lib/python3/dist-packages/lxcam/station.py /usr/share/doc/$python/changelog.Debian.gz /usr/share/doc/$python/copyright "
    if dpkg-deb -c "$runtime_deb" | grep -E 'python'; then
        fail "$runtime holds files of $python (above)"
    fi
}

# The GStreamer plug-in: the runtime of its very version and GStreamer's libraries (from the
# plug-in's own links); only the plug-in and its documents, in GStreamer's plug-in folder.
check_gst_deb() {
    local depends files
    depends=$(dpkg-deb -f "$gst_deb" Depends)
    [[ "$depends" == *"$runtime (= $deb_version)"* && "$depends" == *libgstreamer1.0-0* ]] ||
        fail "Depends of $gstreamer: $depends"
    files=$(deb_paths "$gst_deb" | grep -Ev '^/usr(/lib(/'"${libdir#lib/}"'(/gstreamer-1.0)?)?|/share(/doc(/'"$gstreamer"')?)?)?$')
    expect_equal "files of $gstreamer" "$(sort <<<"$files" | tr '\n' ' ')" \
        "/usr/$libdir/gstreamer-1.0/libgstlxcam.so /usr/share/doc/$gstreamer/changelog.Debian.gz /usr/share/doc/$gstreamer/copyright "
    if dpkg-deb -c "$runtime_deb" | grep -E 'gstreamer'; then
        fail "$runtime holds files of $gstreamer (above)"
    fi
}
