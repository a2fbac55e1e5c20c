# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by the scripts in scripts/: installs what is missing, then builds.
# Source it; it sets ROOT and BUILD.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=${TOLVEX_BUILD_DIR:-$ROOT/build}

# Debian packages that building and opening the window need, and those the tests and benchmarks
# add. Callers pass the lists they need to ensure_packages.
BUILD_PACKAGES=(cmake ninja-build g++ qt6-base-dev libgl-dev fonts-liberation)
TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev fonts-dejavu-core desktop-file-utils
  appstream xvfb xauth x11-utils iproute2)

# ensure_packages PACKAGE...: installs the missing ones with apt-get when root; otherwise prints
# the exact command and stops.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Tolvex needs these Debian packages: ${missing[*]}" >&2
    echo "Install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  # Waits for another apt-get on the machine instead of failing on its lock.
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq \
    --no-install-recommends "${missing[@]}"
}

# configure [cmake options...]: configures BUILD (CMake keeps what an earlier configure set).
configure() {
  local extra=()
  # CI treats warnings as errors.
  [ "${CI:-}" = "true" ] && extra+=(-DTOLVEX_WERROR=ON)
  cmake -S "$ROOT" -B "$BUILD" -G Ninja "${extra[@]}" "$@"
}

# build [targets...]: builds the targets given, or everything.
build() {
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  # One job a core: Ninja's default (cores + 2) crowds a small shared machine.
  cmake --build "$BUILD" --parallel "$(nproc)" "${targets[@]}"
}

# configure_and_build [cmake options...]: configures BUILD and builds everything.
configure_and_build() {
  configure "$@"
  build
}

# source_date_epoch: exports SOURCE_DATE_EPOCH, when it is not set, as the time of the last commit,
# so that every clone of the same commit builds the same bytes (file times inside the program's
# resources, the package's and the zip's entries).
source_date_epoch() {
  if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$ROOT" log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
  fi
  echo "SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%F %T UTC'))"
}

# ensure_comma_locale: generates de_DE.UTF-8 when root and it is missing, so the test that reads
# numbers under a decimal-comma locale runs instead of skipping. Without root it only says so.
ensure_comma_locale() {
  locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8' && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "No de_DE.UTF-8 locale: the decimal-comma test will skip (as root: localedef -i de_DE -f UTF-8 de_DE.UTF-8)" >&2
    return 0
  fi
  ensure_packages locales
  echo "Generating the de_DE.UTF-8 locale"
  localedef -i de_DE -f UTF-8 de_DE.UTF-8
}

# stage NAME COMMAND...: runs one step of a long script, saying what it is and how long it took.
stage() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name" >&2
  "$@"
  echo "-- $name: $((SECONDS - start)) s" >&2
}
