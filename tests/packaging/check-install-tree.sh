#!/usr/bin/env bash
# cmake --install into a temporary root: the tree holds exactly the expected files, the desktop
# entries, the AppStream metadata and the man pages validate, and the installed programs find what
# they load from their own location.
# Usage: check-install-tree.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
expected=$source/tests/packaging/installed-files.txt
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
prefix=$root/usr
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cmake --install "$build" --prefix "$prefix" >"$root/install.log" || { cat "$root/install.log"; exit 1; }

(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort) >"$root/actual.txt"
LC_ALL=C sort "$expected" >"$root/expected.txt"
diff -u "$root/expected.txt" "$root/actual.txt" || fail "installed tree differs from $expected"

for entry in "$prefix"/share/applications/*.desktop; do
  desktop-file-validate "$entry" | grep -v ': hint: ' && fail "desktop-file-validate $(basename "$entry")"
done
grep -qx 'Categories=Game;Utility;' "$prefix/share/applications/tarnwick.desktop" || fail "tarnwick.desktop categories"
collector_entry=$prefix/share/applications/tarnwick-crash-collector.desktop
grep -qx 'NoDisplay=true' "$collector_entry" || fail "the collector's entry is shown in menus"
collector_exec=$(sed -n 's/^Exec=//p' "$collector_entry")
[ "$collector_exec" = "$prefix/libexec/tarnwick/tarnwick-crash-collector" ] || fail "collector Exec=$collector_exec"
[ -x "$collector_exec" ] || fail "collector Exec is not an executable file"

appstreamcli validate --no-net "$prefix/share/metainfo/com.ferrowind.Tarnwick.metainfo.xml" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"

for page in "$prefix"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 "$page" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man page $(basename "$page"): $warnings"
done

for size in 16 22 24 32 48 64 128 256; do
  file "$prefix/share/icons/hicolor/${size}x${size}/apps/tarnwick.png" | grep -q "PNG image data, $size x $size," ||
    fail "icon of size $size"
done

# The importer host finds its plug-in through ../lib/tarnwick relative to bin/.
"$prefix/bin/ticket-import" "$source/fuzz/corpus/ticket_import/full.xml.ticket" >"$root/import.log" 2>&1 ||
  { cat "$root/import.log"; fail "installed ticket-import cannot use its plug-in"; }

[ $failed -eq 0 ] && echo "installed tree OK"
exit $failed
