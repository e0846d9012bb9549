# Sourced by the scripts that install Debian packages (setup, windows-deps).
#
#   missing_packages PACKAGE...    prints those not installed, one a line
#   apt_get ARGUMENTS...           apt-get as root (through sudo when not
#                                  root), non-interactive, its output on
#                                  stderr; waits while another apt or dpkg
#                                  holds the lock (up to 5 minutes), and
#                                  tries a failed call twice more, 10 s
#                                  apart (a mirror that did not answer)
#   install_packages NAME PACKAGE...
#                                  installs those of the packages that are
#                                  missing, saying so under NAME; refreshes
#                                  the package lists only then

packages_sudo=()
if ((EUID != 0)); then
  packages_sudo=(sudo)
fi

missing_packages() {
  local package
  for package in "$@"; do
    [[ "$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)" == "install ok installed" ]] ||
      printf '%s\n' "$package"
  done
}

apt_get() {
  local attempt
  for attempt in 1 2 3; do
    if DEBIAN_FRONTEND=noninteractive "${packages_sudo[@]}" apt-get -o DPkg::Lock::Timeout=300 \
      "$@" >&2; then
      return 0
    fi
    ((attempt < 3)) || break
    printf 'apt-get %s failed (attempt %d), trying again in 10 s\n' "$1" "$attempt" >&2
    sleep 10
  done
  return 1
}

install_packages() {
  local name=$1 missing
  shift
  mapfile -t missing < <(missing_packages "$@")
  ((${#missing[@]} > 0)) || return 0
  printf '%s: installing %s\n' "$name" "${missing[*]}" >&2
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
}
