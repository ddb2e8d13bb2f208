# Sourced by tools/wasm: installs Debian's emscripten.
#
# The package depends on Debian's nodejs (and its acorn on nodejs:any). A node
# installed another way (a vendor's .deb, say) satisfies neither, and apt then
# refuses the install outright. In that case a small local package stands in
# for it: it provides `nodejs` at the installed node's version, so apt sees
# the dependency met by the node that is really there, and the dependency
# tree stays consistent for every later apt-get. Debian's acorn lives in
# /usr/share/nodejs, which only Debian's node searches by itself: NODE_PATH
# (set by emscripten_env) points any other node there.

# The local package's name; removing it (dpkg -r) removes what it let in.
QOR_NODE_PROVIDER=qor-local-nodejs

# A .deb that provides nodejs at the version of the node on PATH.
build_node_provider() {  # build_node_provider <output.deb>
  local out=$1 version dir
  version=$(node -p 'process.versions.node')
  dir=$(mktemp -d)
  mkdir -p "$dir/DEBIAN"
  cat >"$dir/DEBIAN/control" <<CONTROL
Package: $QOR_NODE_PROVIDER
Version: $version
Architecture: all
Multi-Arch: foreign
Maintainer: kelmiro_qor build tools <root@localhost>
Provides: nodejs (= $version)
Description: the node installed outside Debian's packages, as Debian's nodejs
 Lets packages that depend on Debian's nodejs (emscripten, node-acorn) use the
 node on PATH ($(command -v node)).
CONTROL
  dpkg-deb --root-owner-group --build "$dir" "$out" >/dev/null
  rm -rf "$dir"
}

emscripten_installed() {
  dpkg-query -W -f='${Status}' emscripten 2>/dev/null | grep -q "install ok installed"
}

ensure_emscripten() {
  emscripten_installed && return 0
  ensure_node
  local node_path
  node_path=$(readlink -f "$(command -v node)")
  if [[ $(id -u) -eq 0 ]] && ! dpkg -S "$node_path" >/dev/null 2>&1 &&
     ! dpkg-query -W -f='${Status}' "$QOR_NODE_PROVIDER" 2>/dev/null | grep -q "ok installed"; then
    printf '\n==> %s is not Debian'"'"'s node: installing %s for it\n' "$node_path" \
      "$QOR_NODE_PROVIDER"
    local deb
    deb=$(mktemp --suffix=.deb)
    build_node_provider "$deb"
    dpkg -i "$deb"
    rm -f "$deb"
  fi
  ensure_packages emscripten
}

# The environment emcc, em++ and emcmake need.
emscripten_env() {
  export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
}
