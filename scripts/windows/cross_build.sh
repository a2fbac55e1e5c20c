# SPDX-License-Identifier: GPL-3.0-or-later
# Shared by scripts/check-windows and scripts/package-windows: the one cross-build of Tolvex for
# Windows, in build-windows/ (TOLVEX_WINDOWS_BUILD_DIR moves it). The check builds all of it; the
# package takes tolvex.exe from it, so a CI run builds for Windows once. Source it after common.sh.

WINDOWS_BUILD=${TOLVEX_WINDOWS_BUILD_DIR:-$ROOT/build-windows}
# What the cross-build needs; googletest is the source the test programs are built from.
WINDOWS_BUILD_PACKAGES=(cmake ninja-build googletest g++-mingw-w64-x86-64-posix)

# qt_for_windows: sets QT_PREFIX to the static Qt for Windows (built once by build-qt-windows, then
# found in its cache).
qt_for_windows() { QT_PREFIX=$(bash "$ROOT/scripts/build-qt-windows" | tail -n1); }

# build_windows [targets...]: configures WINDOWS_BUILD the one way both scripts use (Release, as
# the download is built; warnings as errors where common.sh says; the tests against GoogleTest's
# source) and builds the targets given, or everything. SOURCE_DATE_EPOCH is set first, so the program a check built
# is the one a package-only run from another clone builds.
build_windows() {
  source_date_epoch
  mkdir -p "$WINDOWS_BUILD"
  # Qt's toolchain file puts the Qt for Windows on the cross build's search paths and loads the
  # MinGW one.
  cmake -S "$ROOT" -B "$WINDOWS_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$QT_PREFIX/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTOLVEX_WERROR="$WERROR" -DTOLVEX_GTEST_SOURCE_DIR=/usr/src/googletest \
    -DTOLVEX_BUILD_BENCH=OFF >"$WINDOWS_BUILD/cmake.log" 2>&1 || {
    cat "$WINDOWS_BUILD/cmake.log" >&2
    return 1
  }
  local targets=()
  [ $# -gt 0 ] && targets=(--target "$@")
  cmake --build "$WINDOWS_BUILD" --parallel "$(nproc)" "${targets[@]}"
}
