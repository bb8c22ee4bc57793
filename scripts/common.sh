# Shared by scripts/build and scripts/test: run from the source root, with the
# Debian packages the build needs. Source it; it is not a command.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Everything the builds and their tests need.
packages=(cmake ninja-build g++ clang lld llvm libclang-rt-14-dev libgtest-dev googletest
          libbenchmark-dev python3 python3-pyelftools g++-arm-linux-gnueabi qemu-user gzip
          valgrind pkg-config abigail-tools clang-tidy clang-format)

# Installs whatever of "$@" is missing (as root), or says how and stops.
need_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them, then run this again:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# Configures and builds one preset.
build_preset() {
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1"
}
