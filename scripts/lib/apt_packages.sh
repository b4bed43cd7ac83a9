# apt_packages.sh -- sourced by the set-up scripts: installs the Debian packages of a list that are missing.

# install_missing_packages NAME PACKAGE...: installs with apt-get those not installed yet, saying so as NAME.
install_missing_packages() {
  local name="$1" p sudo_cmd=""
  shift
  local missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    echo "$name: installing ${missing[*]}" >&2
    $sudo_cmd apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}
