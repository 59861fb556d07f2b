#!/bin/sh
# Builds the Debian package from a finished build, unpacks it into a throwaway root and runs
# kestrin-cli from there.  Usage: test-package.sh <build folder> <version>
set -eu
build=$1
version=$2

for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

# The package goes to a folder of its own, so the build folder gains nothing and two runs never meet.
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  fail "cpack -G DEB"
fi
set -- "$work"/out/kestrin_"$version"_*.deb
[ $# -eq 1 ] && [ -f "$1" ] || fail "expected one kestrin_${version}_<arch>.deb, found: $(ls "$work/out")"
deb=$1
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for needed in libqt6core6 libqt6widgets6 libcurl4 libssl3 libc6 qt6-qpa-plugins; do
  echo "$depends" | grep -q "$needed" || fail "Depends lacks $needed (shlibdeps)"
done

root=$work/root
dpkg -x "$deb" "$root"
for f in usr/bin/kestrin usr/bin/kestrin-cli usr/bin/kestrin-server \
         usr/share/applications/kestrin.desktop \
         usr/share/icons/hicolor/scalable/apps/kestrin.svg \
         usr/share/man/man1/kestrin-cli.1.gz \
         usr/lib/systemd/user/kestrin-measure.service usr/lib/systemd/user/kestrin-measure.timer; do
  [ -e "$root/$f" ] || fail "$f is not in the package"
done
for program in kestrin kestrin-cli kestrin-server; do
  missing=$(ldd "$root/usr/bin/$program" | grep 'not found' || true)
  [ -z "$missing" ] || fail "$program: $missing"
done

# The programs' data go to a folder of the test, never to the user's.
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
mkdir -p "$HOME"
status=0
"$root/usr/bin/kestrin-cli" --version >"$work/out.txt" 2>"$work/err.txt" </dev/null || status=$?
cat "$work/out.txt" "$work/err.txt"
[ "$status" -eq 0 ] && grep -q "^kestrin-cli $version\$" "$work/out.txt" || fail "kestrin-cli --version (exit $status)"
echo "kestrin-cli --version from the unpacked package: ok"
