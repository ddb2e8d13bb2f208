# Sourced by tools/wasm: Debian's emscripten, installed or unpacked.
#
# The package depends on Debian's nodejs (and its acorn on nodejs:any). Where
# node was installed another way (a vendor's nodejs package, held), apt cannot
# satisfy that: it refuses, or worse, replaces the machine's node with a
# foreign-architecture one. Then the two packages are unpacked, not installed,
# into build/emscripten, with wrappers and a configuration that point them at
# that folder and at the machine's node; what emscripten needs besides
# (clang, lld, llvm, binaryen, python3) comes from apt as usual, as none of it
# depends on nodejs.

# Unpacked under the caller's $root.
qor_emscripten_dir() { echo "$root/build/emscripten"; }

emscripten_installed() {
  dpkg-query -W -f='${Status}' emscripten 2>/dev/null | grep -q "install ok installed"
}

# Whether apt would install emscripten without touching the nodejs package.
emscripten_installable() {
  local plan
  plan=$(apt-get install -s -qq --no-install-recommends emscripten 2>/dev/null) || return 1
  ! grep -Eq '^(Inst|Remv) nodejs' <<<"$plan"
}

unpack_emscripten() {
  local dir
  dir=$(qor_emscripten_dir)
  [[ -f $dir/complete ]] && return 0
  ensure_packages binaryen clang-14 lld-14 llvm-14 python3
  printf '\n==> The installed node is not Debian'"'"'s: unpacking emscripten into %s\n' "$dir"
  rm -rf "$dir"
  mkdir -p "$dir/debs" "$dir/root" "$dir/bin"
  # apt's download sandbox user must be able to write there.
  chmod 777 "$dir/debs"
  (cd "$dir/debs" && apt-get download -q emscripten node-acorn)
  local deb tool
  for deb in "$dir"/debs/*.deb; do dpkg-deb -x "$deb" "$dir/root"; done
  local share="$dir/root/usr/share/emscripten"
  for tool in "$dir"/root/usr/bin/em*; do
    sed "s|/usr/share/emscripten|$share|g" "$tool" >"$dir/bin/${tool##*/}"
    chmod +x "$dir/bin/${tool##*/}"
  done
  sed -e "s|^EMSCRIPTEN_ROOT = .*|EMSCRIPTEN_ROOT = '$share'|" \
      -e "s|^NODE_JS = .*|NODE_JS = '$(command -v node)'|" "$share/.emscripten" >"$dir/config"
  touch "$dir/complete"
}

ensure_emscripten() {
  emscripten_installed && return 0
  [[ -f $(qor_emscripten_dir)/complete ]] && return 0
  ensure_node
  if [[ $(id -u) -eq 0 ]] && command -v apt-get >/dev/null && ! emscripten_installable; then
    apt-get update -q
    if ! emscripten_installable; then
      unpack_emscripten
      return 0
    fi
  fi
  ensure_packages emscripten
}

# The environment emcc, em++ and the toolchain file need; QOR_EMSCRIPTEN_TOOLCHAIN
# names the toolchain file.
emscripten_env() {
  local dir
  dir=$(qor_emscripten_dir)
  if ! emscripten_installed && [[ -f $dir/complete ]]; then
    export PATH="$dir/bin:$PATH"
    export EM_CONFIG="$dir/config"
    export NODE_PATH="$dir/root/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    QOR_EMSCRIPTEN_TOOLCHAIN="$dir/root/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake"
  else
    # Debian's acorn, for a node that does not search Debian's module folder.
    export NODE_PATH="/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}"
    QOR_EMSCRIPTEN_TOOLCHAIN=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
  fi
}
