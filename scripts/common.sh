# Shared by the scripts: run from the source root, with the Debian packages
# the builds need. Source it; it is not a command.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

# Everything the builds, their tests and these scripts need (Debian 12),
# installed without the packages apt would only recommend: the tests need none
# of them, so every compiler and runtime a preset uses is named here (clang
# only recommends its sanitizer runtime, libclang-rt-14-dev). Compiler, linker
# and sanitizer runtime are all LLVM 14, named by version, so that a host whose
# default clang is another version still gets a matching set.
packages=(git cmake ninja-build gcc g++ clang-14 lld-14 llvm-14 libclang-rt-14-dev clang-tidy-14 clang-format-14
          libgtest-dev googletest libbenchmark-dev python3 gcc-arm-linux-gnueabi g++-arm-linux-gnueabi
          gcc-aarch64-linux-gnu g++-aarch64-linux-gnu qemu-user gzip tar make valgrind pkg-config abigail-tools
          blueprint-tools golang-go golang-android-soong-dev golang-github-google-blueprint-dev
          golang-github-golang-protobuf-1-3-dev checkpolicy python3-coverage)

# Installs whatever of "$@" is missing (as root), showing apt's own progress;
# as another user, prints the command to run as root and stops. The command
# uses su, which every Debian has, where sudo may not be installed. Then
# leaves on PATH only the programs that a fresh Debian 12 has with "$@"
# installed (test/listed_path.py): one installed by hand here, or by a
# package the list does not name, would pass here and fail for a new user.
need_packages() {
  install_packages "$@"
  PATH=$(python3 -B test/listed_path.py build/listed-path "$@")
  export PATH
}

install_packages() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local install=(apt-get install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages: ${missing[*]}" >&2
    echo "Install them as root (su asks for root's password), then run this again:" >&2
    echo "  su -c 'apt-get update && ${install[*]}'" >&2
    exit 1
  fi
  echo "== install ${#missing[@]} missing Debian packages and what they need: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive "${install[@]}"
}

# Runs a command and keeps it quiet when it succeeds; when it fails, shows
# everything it printed (the compiler's or the test's own messages).
quiet() {
  local log status=0
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    cat "$log" >&2
    echo "failed (exit $status): $*" >&2
  fi
  rm -f "$log"
  return "$status"
}

# Configures and builds one preset; fails where either step fails (also
# where the caller tests its status, which turns set -e off).
build_preset() {
  quiet cmake --preset "$1" && quiet cmake --build --preset "$1"
}

# What scripts/coverage needs besides the packages above: gcovr, which reads
# gcc's coverage counters through gcov. Its coverage.py (python3-coverage)
# is above: the test of scripts/mutants measures its scratch project with it.
coverage_packages=(gcovr)
