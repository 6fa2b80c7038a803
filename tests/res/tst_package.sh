#!/usr/bin/env bash
# The Debian package of scripts/package: lintian finds no error in it, its Depends names the
# libraries the programs are linked with, it holds what `cmake --install` installs (and the
# documentation Debian asks for), and unpacked into a throwaway root (dpkg -x) its files pass
# the checks of an installed tree.
#   tst_package.sh <source folder> <build folder> <version>
set -uo pipefail
source_dir=$1
build=$2
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! deb=$("$source_dir/scripts/package" "$build" "$work/dist" 2>"$work/package.log"); then
  cat "$work/package.log"
  fail "scripts/package"
  exit 1
fi
arch=$(dpkg --print-architecture)
[ "$deb" = "$work/dist/pelsaran_${version}_${arch}.deb" ] || fail "the package is '$deb'"
[ -f "$deb" ] || { fail "no package"; exit 1; }

# lintian again, as anyone would run it: no error.
if ! out=$(lintian --fail-on error --allow-root "$deb" 2>&1); then
  fail "lintian: $out"
fi

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = pelsaran ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
# Every library the two programs need, found from the binaries themselves: the window's Qt
# Widgets, the keyring's QtKeychain, the C library; none that they do not use.
depends=$(field Depends)
for package in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libqt6keychain1; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
grep -q 'qt6-wayland' <<<"$(field Recommends)" || fail "Recommends lacks qt6-wayland: $(field Recommends)"

# The same files as `cmake --install` with the prefix /usr, the manual pages compressed, and the
# documentation of the package.
install_root=$work/installed
DESTDIR=$install_root cmake --install "$build" --prefix /usr >/dev/null 2>&1 || fail "cmake --install"
expected=$( (cd "$install_root" && find . -type f | sed 's|\(/man/man[0-9]/.*\.[0-9]\)$|\1.gz|'
  echo ./usr/share/doc/pelsaran/copyright
  echo ./usr/share/doc/pelsaran/changelog.gz) | sort)
packaged=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
[ "$expected" = "$packaged" ] || fail "the package's files differ from the installed ones: $(diff <(echo "$expected") <(echo "$packaged"))"
# Every file root's, readable by all; the programs stripped of their debugging symbols.
dpkg-deb --contents "$deb" | awk '$2 != "root/root" {print}' | grep -q . && fail "files not owned by root"

root=$work/root
dpkg -x "$deb" "$root" || { fail "dpkg -x"; exit 1; }
for program in plsr plsr-clean; do
  readelf -S "$root/usr/bin/$program" | grep -qF '.symtab' && fail "$program is not stripped"
done
[ -s "$root/usr/share/doc/pelsaran/copyright" ] || fail "no copyright file"
# shellcheck source=tests/res/installed_checks.sh
source "$(dirname "$0")/installed_checks.sh"
check_installed "$root/usr" "$version" "$work"

[ "$failures" -eq 0 ] && echo "PASS the package"
[ "$failures" -eq 0 ]
