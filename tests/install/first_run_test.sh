#!/bin/sh
# The README's first run, as written: its commands run in order, with the install's prefix
# and the home directory moved into a scratch directory, no sudo, and dzmain asked only for
# its version (there is no terminal here). The registry must then hold the sample.
#   tests/install/first_run_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "first_run_test: $*" >&2; exit 1; }

# The indented block after the heading "## First run".
awk '/^## First run/ { on = 1; next } on && /^## / { exit } on && /^    / { print; block = 1; next }
     on && block && !/^ *$/ { exit }' "$src/README.md" >"$tmp/steps"
[ -s "$tmp/steps" ] || fail "README.md has no command block under \"## First run\""
grep -q '^ *dzfile import ' "$tmp/steps" || fail "the first run imports no sample"

sed -e 's/^ *//' -e 's/ *#.*$//' -e 's/^sudo //' \
    -e "s|/usr/local|$tmp/usr/local|g" \
    -e "s|^make install|make -s -C '$src' install BUILD='$build' INSTALLED='$tmp/installed' INSTALLED_DIRS='$tmp/dirs'|" \
    -e 's/^dzmain$/dzmain --version/' "$tmp/steps" >"$tmp/run.sh"
mkdir "$tmp/home"
HOME="$tmp/home" PATH="$tmp/usr/local/bin:$PATH" sh -eu "$tmp/run.sh" >"$tmp/out" 2>&1 ||
    { cat "$tmp/out" >&2; fail "a step failed: $(cat "$tmp/run.sh")"; }
registry=$(find "$tmp/home" -name DZFILE.DAT | head -1)
[ -n "$registry" ] || fail "no DZFILE.DAT was made under the home directory"
rows=$(cd "$(dirname "$registry")" && "$tmp/usr/local/bin/dzfile" export | wc -l)
[ "$rows" -gt 100 ] || fail "the registry holds $rows lines after the first run"
