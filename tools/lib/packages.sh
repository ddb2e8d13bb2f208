# Sourced by tools/test, tools/demo and tools/cross: installs the Debian
# packages a step needs when they are missing (as root, with apt-get), or says
# which are missing and stops.

# ensure_packages <package[:arch]>...
ensure_packages() {
  local missing=() package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  ((${#missing[@]})) || return 0
  if [[ $(id -u) -ne 0 ]] || ! command -v apt-get >/dev/null; then
    echo "Missing packages: ${missing[*]}" >&2
    echo "Install them (or run this script as root on Debian) and try again." >&2
    exit 1
  fi
  printf '\n==> Installing missing packages: %s\n' "${missing[*]}"
  # A foreign-architecture package needs its architecture known to dpkg.
  local arch
  for package in "${missing[@]}"; do
    [[ $package == *:* ]] || continue
    arch=${package##*:}
    if [[ $arch != "$(dpkg --print-architecture)" ]] &&
       ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
      dpkg --add-architecture "$arch"
    fi
  done
  apt-get update -q
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
}

# The node that runs the host, and the C headers its addon is built against.
# Debian's nodejs package keeps the headers in libnode-dev; a node installed
# another way carries them in its own prefix.
ensure_node() {
  command -v node >/dev/null || ensure_packages nodejs
  local prefix
  prefix=$(dirname "$(dirname "$(readlink -f "$(command -v node)")")")
  if [[ ! -f $prefix/include/node/node_api.h && ! -f /usr/include/node/node_api.h ]]; then
    if dpkg -S "$(readlink -f "$(command -v node)")" >/dev/null 2>&1; then
      ensure_packages libnode-dev
    else
      echo "node at $(command -v node) has no C headers (include/node/node_api.h) beside it;" \
           "the host's addon cannot be built. Install Node.js with its headers." >&2
      exit 1
    fi
  fi
}
