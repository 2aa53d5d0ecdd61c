# shellcheck shell=bash
# The 32-bit (i386) build's set-up on a 64-bit Debian: the i386 architecture beside the
# machine's own (Debian multiarch) and the i386 libraries the build links, next to the amd64
# ones. Sourced after install.sh, not run.

# The :i386 packages of the i386 preset, and the machine's own programs it builds with: gcc's
# -m32 (g++-multilib) and ccache, which keeps the second build of every source short.
i386_packages=(
    g++-multilib ccache
    qtbase5-dev:i386 libgtest-dev:i386 libgmock-dev:i386
    libaravis-dev:i386 libusb-1.0-0-dev:i386 qt5-image-formats-plugins:i386
)

# prepare_i386: makes the i386 build possible here: adds the i386 architecture to dpkg when it
# is not there yet, then installs the missing packages of the list. When the machine cannot,
# prints why on one line (the reason, for the caller to tell) and returns 1.
prepare_i386() {
    local native as_root=()
    native=$(dpkg --print-architecture 2>/dev/null) || native=
    if [[ "$native" != amd64 ]]; then
        echo "the i386 libraries install beside amd64 ones only, and this machine is '${native:-not Debian}'"
        return 1
    fi
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "== adding the i386 architecture to dpkg" >&2
        if ! "${as_root[@]}" dpkg --add-architecture i386 >&2; then
            echo "dpkg cannot add the i386 architecture (as root, or through sudo)"
            return 1
        fi
    fi
    if ! install_packages "${i386_packages[@]}" >&2; then
        echo "the i386 packages cannot be installed here (apt-get's message above)"
        return 1
    fi
}
