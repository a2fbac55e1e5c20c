#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs a build into a scratch prefix and checks what a desktop reads from it: exactly the program
# and its data (no test, benchmark or library) with its manual page, copyright and changelog, a
# desktop entry and metainfo that the freedesktop and AppStream validators accept and that agree with
# each other and the version, and each PNG icon of the size its folder names.
# Usage: install_test.sh BUILD_DIR APP_ID VERSION "ICON_SIZES"
set -euo pipefail
build=$1 id=$2 version=$3 sizes=$4

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

desktop=share/applications/$id.desktop
metainfo=share/metainfo/$id.metainfo.xml
expected=(bin/tolvex "$desktop" "$metainfo" "share/icons/hicolor/scalable/apps/$id.svg"
  share/man/man1/tolvex.1.gz share/doc/tolvex/copyright share/doc/tolvex/changelog.gz)
for size in $sizes; do
  expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | sort) \
  <(cd "$prefix" && find . ! -type d | sed 's|^\./||' | sort); then
  fail "installed files (>) differ from the expected ones (<)"
fi
[ -x "$prefix/bin/tolvex" ] || fail "bin/tolvex is not executable"

# desktop-file-validate exits 0 on warnings too; only its hints (style advice) are let through.
status=0
out=$(desktop-file-validate "$prefix/$desktop" 2>&1) || status=$?
[ -z "$out" ] || echo "$out"
if [ "$status" -ne 0 ] || grep -v ': hint: ' <<<"$out" | grep -q .; then
  fail "desktop-file-validate"
fi
# --strict fails on anything above pedantic; validate-tree also checks the entry the metainfo names.
appstreamcli validate --no-net --strict "$prefix/$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net --strict "$prefix" || fail "appstreamcli validate-tree"

entry() { sed -n "s/^$1=//p" "$prefix/$desktop"; }
[ "$(entry Icon)" = "$id" ] || fail "desktop entry Icon=$(entry Icon), expected $id"
[ -x "$prefix/bin/$(entry Exec | cut -d' ' -f1)" ] || fail "Exec=$(entry Exec) is not in bin/"
grep -q "<id>$id</id>" "$prefix/$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/$metainfo" ||
  fail "metainfo does not launch $id.desktop"
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$prefix/$metainfo" ||
  fail "metainfo has no dated release $version"

# The changelog is CHANGELOG.md in Debian's form, and its newest entry is this version.
zcat "$prefix/share/doc/tolvex/changelog.gz" | head -1 | grep -q "^tolvex ($version) " ||
  fail "changelog.gz does not start with version $version"
zcat "$prefix/share/man/man1/tolvex.1.gz" | grep -q "^\.TH TOLVEX 1 .*Tolvex $version" ||
  fail "the manual page does not name version $version"

# A PNG's width and height are the big-endian words at bytes 16 and 20 (its IHDR chunk).
for size in $sizes; do
  png=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
  [ -f "$png" ] || continue
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print ($1*2^24 + $2*2^16 + $3*2^8 + $4), ($5*2^24 + $6*2^16 + $7*2^8 + $8) }')
  [ "$width x $height" = "$size x $size" ] || fail "${size}x$size icon is $width x $height"
done

[ "$failures" -eq 0 ] || exit 1
echo "install into a scratch prefix: all checks passed"
