# shellcheck shell=bash
# The one installer of the scripts: Debian packages, installed only when missing, as root or
# through sudo. Sourced, not run.

# install_packages PACKAGE...: installs those of the packages that dpkg does not list as
# installed, after an "== installing: ..." line; does nothing (and needs neither apt nor root)
# when all are there. Fails as apt-get or sudo fails.
install_packages() {
    local package missing=() as_root=()
    for package in "$@"; do
        local status
        status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
        [[ "$status" == *"install ok installed"* ]] || missing+=("$package")
    done
    ((${#missing[@]})) || return 0
    echo "== installing: ${missing[*]}"
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    # Through env, so that the setting reaches apt-get past sudo's cleared environment.
    "${as_root[@]}" apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
