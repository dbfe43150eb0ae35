#!/usr/bin/env bash
# cpack -G DEB from this build: two packages (tarnwick, tarnwick-server) whose run-time
# dependencies come from dpkg-shlibdeps, that lintian passes without errors, whose content lists
# together match the installed tree, and whose programs run from an unpacked throw-away root.
# Usage: check-deb-packages.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
app_deb=$(ls "$work"/out/tarnwick_*.deb)
server_deb=$(ls "$work"/out/tarnwick-server_*.deb)

lintian --fail-on error --no-tag-display-limit "$app_deb" "$server_deb" >"$work/lintian.log" 2>&1 ||
  fail "lintian reports errors"
sed -n '/^[EW]: /p' "$work/lintian.log"

contents() { dpkg-deb --fsys-tarfile "$1" | tar -t | grep -v '/$' | sed 's|^\./usr/||' | LC_ALL=C sort; }
contents "$app_deb" >"$work/app.txt"
contents "$server_deb" >"$work/server.txt"
LC_ALL=C sort "$work/app.txt" "$work/server.txt" >"$work/both.txt"
LC_ALL=C sort "$source/tests/packaging/installed-files.txt" >"$work/expected.txt"
diff -u "$work/expected.txt" "$work/both.txt" || fail "the packages' contents differ from the installed tree"
LC_ALL=C sort "$source/tests/packaging/server-files.txt" | diff -u - "$work/server.txt" ||
  fail "tarnwick-server holds other files"

app_depends=$(dpkg-deb -f "$app_deb" Depends)
server_depends=$(dpkg-deb -f "$server_deb" Depends)
echo "tarnwick depends: $app_depends"
echo "tarnwick-server depends: $server_depends"
for library in libqt6widgets6 libqt6dbus6 libqt6svg6 libplist3 libc6; do
  grep -q "$library" <<<"$app_depends" || fail "tarnwick does not depend on $library"
done
grep -q libqt6core6 <<<"$server_depends" || fail "tarnwick-server does not depend on libqt6core6"
grep -q libqt6widgets6 <<<"$server_depends" && fail "tarnwick-server depends on the widget library"
[ "$(dpkg-deb -f "$app_deb" Section)" = utils ] || fail "tarnwick section"

# apt resolves both packages' dependencies on this Debian (a simulation: nothing is installed).
apt-get install --simulate --no-install-recommends "$app_deb" "$server_deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the packages"; }
grep -q '^Inst tarnwick ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt would not install tarnwick"; }

# An unpacked root: the programs run from there and find their plug-in and collector.
root=$work/root
dpkg-deb -x "$app_deb" "$root"
dpkg-deb -x "$server_deb" "$root"
"$root/usr/bin/tarnwick-status" --help >/dev/null || fail "packaged tarnwick-status does not run"
"$root/usr/bin/tarnwick-server" --help >/dev/null || fail "packaged tarnwick-server does not run"
"$root/usr/bin/ticket-import" "$source/fuzz/corpus/ticket_import/full.xml.ticket" >"$work/import.log" 2>&1 ||
  { cat "$work/import.log"; fail "packaged ticket-import cannot use its plug-in"; }
[ -x "$root/usr/libexec/tarnwick/tarnwick-crash-collector" ] || fail "packaged collector missing"

[ $failed -eq 0 ] && echo "Debian packages OK"
exit $failed
