#!/usr/bin/env bash
# Shared by the set-up commands: install what is missing, configure and build.
set -euo pipefail

REPO=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${VELDA_BUILD_DIR:-$REPO/build}
ASAN_BUILD=${VELDA_ASAN_BUILD_DIR:-$REPO/build-asan}
DEMO_ROOT=${VELDA_DEMO_ROOT:-$BUILD/demo-root}

PACKAGES=(
  cmake ninja-build g++ pkg-config
  libwxgtk3.2-dev libssl-dev libp11-kit-dev nlohmann-json3-dev gettext
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth xdotool opensc imagemagick locales
  libengine-pkcs11-openssl gnutls-bin openssh-client
)

install_missing_packages() {
  local missing=()
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
}

build_tree() {  # build_tree <dir> [cmake options...]
  local dir=$1; shift
  cmake -G Ninja -S "$REPO" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" --parallel "$(nproc)"
}

# A demo system root with one reader holding an initialised token (PINs: the factory
# default of the configuration, unless VELDA_DEMO_PIN is set).
prepare_demo_root() {
  local sim=$BUILD/bin/velda-sim
  rm -rf "$DEMO_ROOT"
  "$sim" --root "$DEMO_ROOT" setup
  "$sim" --root "$DEMO_ROOT" add-reader "Tarvonic Reader 0"
  "$sim" --root "$DEMO_ROOT" insert "Tarvonic Reader 0" --label "VELDA DEMO" \
    --user-pin "${VELDA_DEMO_PIN:-40971536}" --so-pin "${VELDA_DEMO_PIN:-40971536}"
}
