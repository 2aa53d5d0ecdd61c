# shellcheck shell=bash disable=SC2154  # $work is the caller's
# Sourced by the package checks. make_packages BUILD_DIR builds the two Debian packages with
# CPack into $work/pkg and checks what they hold and declare, without installing anything; it
# sets runtime_deb, dev_deb, deb_version, libdir and the package names runtime and dev.
# The caller sources expect.sh and owns $work.
runtime=lxcam-140
dev=lxcam-140-dev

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
    local names
    names=$(for d in "${debs[@]}"; do dpkg-deb -f "$d" Package; done | sort | tr '\n' ' ')
    expect_equal "packages made by cpack" "$names" "$runtime $dev "
    for d in "${debs[@]}"; do
        case $(dpkg-deb -f "$d" Package) in
        "$runtime") runtime_deb=$d ;;
        "$dev") dev_deb=$d ;;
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

    # Each its own copyright file in Debian's machine-readable format and its changelog, whose
    # newest entry is this version.
    local p deb
    for p in "$runtime" "$dev"; do
        [[ "$p" == "$runtime" ]] && deb=$runtime_deb || deb=$dev_deb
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
