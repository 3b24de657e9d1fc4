# Shared set-up of run.sh and test.sh: install what the build needs, then configure.
ORVEX_PACKAGES="build-essential cmake pkg-config libsdl2-dev liblzo2-dev libimgui-dev libgtest-dev libbenchmark-dev binutils-m68k-linux-gnu mtools zlib1g-dev python3 zip fonts-dejavu-core"

orvex_install_packages() {
  local missing=""
  for p in $ORVEX_PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    if [ "$(id -u)" -eq 0 ]; then
      apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
    else
      sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
    fi
  fi
}

orvex_build() {
  local dir="$1"; shift
  cmake -S "$ORVEX_ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$dir" -j"$(nproc)" "${ORVEX_TARGETS[@]}"
}
