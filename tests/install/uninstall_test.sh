#!/bin/sh
# `make uninstall` removes what `make install` put in place, also after another install of
# the same build tree (the one `make package` does under /usr for the .deb) has rewritten
# CMake's install manifest, and it leaves that other install alone.
#   tests/install/uninstall_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "uninstall_test: $*" >&2; exit 1; }

make -s -C "$src" install BUILD="$build" PREFIX="$tmp/prefix" INSTALLED="$tmp/installed" >/dev/null
[ -x "$tmp/prefix/bin/dzview" ] || fail "make install put no dzview into $tmp/prefix/bin"
[ -f "$tmp/prefix/share/dialzone/dzview.HLP" ] || fail "make install put no help pair into $tmp/prefix/share/dialzone"

# What cpack does before it builds the .deb.
DESTDIR="$tmp/staging" cmake --install "$build" --prefix /usr >/dev/null

make -s -C "$src" uninstall BUILD="$build" INSTALLED="$tmp/installed" >/dev/null
left=$(find "$tmp/prefix" ! -type d)
[ -z "$left" ] || fail "make uninstall left: $left"
[ ! -d "$tmp/prefix/share/dialzone" ] || fail "make uninstall left $tmp/prefix/share/dialzone"
[ -x "$tmp/staging/usr/bin/dzview" ] || fail "make uninstall removed the package's staged dzview"
