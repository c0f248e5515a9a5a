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

# A directory that was there before the install, with a file of someone else's, stays.
mkdir -p "$tmp/prefix/share/man/man1"
: >"$tmp/prefix/share/man/man1/other.1.gz"
# Installed twice, as after a rebuild: the second install makes no directory, yet the
# uninstall still removes those the first one made.
for round in 1 2; do
    make -s -C "$src" install BUILD="$build" PREFIX="$tmp/prefix" INSTALLED="$tmp/installed" \
        INSTALLED_DIRS="$tmp/installed_dirs" >/dev/null
done
[ -x "$tmp/prefix/bin/dzview" ] || fail "make install put no dzview into $tmp/prefix/bin"
[ -f "$tmp/prefix/share/dialzone/dzview.HLP" ] || fail "make install put no help pair into $tmp/prefix/share/dialzone"
# The installed programs find the server engine's module beside them.
[ -f "$tmp/prefix/lib/dialzone/engines/server-engine.so" ] || fail "make install put no server engine into $tmp/prefix/lib/dialzone/engines"
said=$(cd "$tmp" && DZ_SERVER='host=/nonexistent/dz port=5999' "$tmp/prefix/bin/dzfile" check 2>&1 || true)
case $said in *"cannot load the server engine"*) fail "the installed dzfile cannot load its server engine: $said" ;; esac

# What cpack does before it builds the .deb.
DESTDIR="$tmp/staging" cmake --install "$build" --prefix /usr >/dev/null

make -s -C "$src" uninstall BUILD="$build" INSTALLED="$tmp/installed" INSTALLED_DIRS="$tmp/installed_dirs" >/dev/null
left=$(find "$tmp/prefix" ! -type d)
[ "$left" = "$tmp/prefix/share/man/man1/other.1.gz" ] || fail "make uninstall left: $left"
# Only the directories the install made are gone, and all of them.
dirs=$(cd "$tmp/prefix" && find . -type d | LC_ALL=C sort | tr '\n' ' ')
[ "$dirs" = ". ./share ./share/man ./share/man/man1 " ] || fail "make uninstall left the directories: $dirs"
[ -x "$tmp/staging/usr/bin/dzview" ] || fail "make uninstall removed the package's staged dzview"
