# shellcheck shell=bash
# The one installer of the scripts: Debian packages, installed only when missing, as root or
# through sudo. Sourced, not run.

# install_packages PACKAGE...: installs those of the packages that dpkg does not list as
# installed, after an "== installing: ..." line; does nothing (and needs neither apt nor root)
# when all are there. Waits for another package manager that holds the locks (apt_get_waiting).
# Fails as apt-get or sudo fails.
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
    apt_get_waiting "${as_root[@]}" apt-get update -qq
    apt_get_waiting "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive \
        apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# apt_get_waiting COMMAND...: runs COMMAND, whose word apt-get starts the apt-get call. While
# another package manager (an unattended upgrade, a software centre, a second apt-get) holds
# dpkg's or apt's lock, it waits for it, up to LXCAM_APT_LOCK_TIMEOUT seconds (default 600),
# after one line saying so; then fails as apt-get does. A held lock fails apt-get at once unless
# it is told to wait (DPkg::Lock::Timeout, which apt-get update ignores for its lists lock), so
# the first try waits not at all, to learn whether the lock is held, and each later one for the
# time that is left, with a try again a second after a failure on a held lock. Any other
# failure ends the wait at once.
apt_get_waiting() {
    local timeout=${LXCAM_APT_LOCK_TIMEOUT:-600}
    local deadline=$((SECONDS + timeout)) patience=0 said='' status errors word
    local -a command
    for (( ; ; )); do
        command=()
        for word in "$@"; do
            command+=("$word")
            [[ "$word" != apt-get ]] || command+=(-o "DPkg::Lock::Timeout=$patience")
        done
        status=0
        # apt-get's errors are kept to be told from a held lock; its output goes on as it comes.
        { errors=$("${command[@]}" 2>&1 >&3 3>&-); } 3>&1 || status=$?
        if ((status != 0)) && apt_lock_held "$errors" && ((SECONDS < deadline)); then
            if [[ -z "$said" ]]; then
                said=1
                echo "== waiting up to $timeout s for another package manager to let go of" \
                    "its lock: $(grep -m1 -E '/lock' <<<"$errors")"
            fi
            sleep 1
            patience=$((deadline - SECONDS))
            ((patience > 0)) || patience=1
            continue
        fi
        [[ -z "$errors" ]] || printf '%s\n' "$errors" >&2
        return "$status"
    done
}

# apt_lock_held ERRORS: whether apt-get's errors say that a lock was held. They name the lock's
# file (dpkg's lock or lock-frontend, apt's lists or archives lock) in every language.
apt_lock_held() {
    grep -qE '^E: .*/(lock|lock-frontend)([^[:alnum:]_-]|$)' <<<"$1"
}
