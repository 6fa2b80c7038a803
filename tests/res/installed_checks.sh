# What a desktop and a packager check in an installed tree: the desktop entry and the AppStream
# file validate and point at files that were installed, every icon is the size its folder says,
# the manual pages format without a warning, and the programs answer from there, keeping their
# settings out of the prefix. Sourced by tst_installed_files.sh and tst_package.sh, which give
# fail() and count the failures.
#   check_installed <prefix> <version> <scratch folder>
check_installed() {
local prefix=$1 version=$2 scratch=$3
# A manual page, compressed (as the package has it) or not.
manual() {
  local page=$prefix/share/man/man1/$1.1
  if [ -f "$page.gz" ]; then zcat "$page.gz"; else cat "$page"; fi
}
share=$prefix/share
desktop=$share/applications/pelsaran.desktop
metainfo=$share/metainfo/org.example.norvaxe.pelsaran.metainfo.xml

for file in bin/plsr share/applications/pelsaran.desktop share/metainfo/org.example.norvaxe.pelsaran.metainfo.xml \
  share/man/man1/plsr.1 share/icons/hicolor/scalable/apps/pelsaran.svg bin/plsr-clean share/man/man1/plsr-clean.1; do
  [ -f "$prefix/$file" ] || [ -f "$prefix/$file.gz" ] || fail "not installed: $file"
done

# The PNG header holds the width and the height, big-endian, at bytes 16 to 23.
for size in 16 22 24 32 48 64 128 256; do
  icon=$share/icons/hicolor/${size}x${size}/apps/pelsaran.png
  if [ ! -f "$icon" ]; then
    fail "no ${size}x${size} icon"
    continue
  fi
  read -r w3 w2 w1 w0 h3 h2 h1 h0 < <(od -An -tu1 -j16 -N8 "$icon")
  width=$(((w3 << 24) | (w2 << 16) | (w1 << 8) | w0))
  height=$(((h3 << 24) | (h2 << 16) | (h1 << 8) | h0))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
done

if ! out=$(desktop-file-validate "$desktop" 2>&1) || grep -qiE 'error|warning' <<<"$out"; then
  fail "desktop-file-validate: $out"
fi
if ! out=$(appstreamcli validate --no-net "$metainfo" 2>&1); then
  fail "appstreamcli validate: $out"
fi

# What the two files name is there: the entry the AppStream file launches, the program it runs
# and provides, the icon it shows.
launchable=$(sed -n 's|.*<launchable type="desktop-id">\(.*\)</launchable>.*|\1|p' "$metainfo")
[ -f "$share/applications/$launchable" ] || fail "the AppStream file launches '$launchable', not installed"
binary=$(sed -n 's|.*<binary>\(.*\)</binary>.*|\1|p' "$metainfo")
[ -x "$prefix/bin/$binary" ] || fail "the AppStream file provides '$binary', not installed"
exec_line=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
[ -x "$prefix/bin/$exec_line" ] || fail "the desktop entry runs '$exec_line', not installed"
icon_name=$(sed -n 's/^Icon=//p' "$desktop")
[ -f "$share/icons/hicolor/scalable/apps/$icon_name.svg" ] || fail "the desktop entry shows icon '$icon_name', not installed"
latest=$(sed -n 's|.*<release version="\([^"]*\)".*|\1|p' "$metainfo" | head -n 1)
[ "$latest" = "$version" ] || fail "the AppStream file's latest release is '$latest', the program is $version"

out=$(manual plsr | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
[ -z "$out" ] || fail "the manual page: $out"
manual plsr | grep -q "^\.TH PLSR 1 .*\"Pelsaran $version\"" || fail "the manual page does not name version $version"

out=$(manual plsr-clean | LC_ALL=C.UTF-8 groff -man -ww -z 2>&1)
[ -z "$out" ] || fail "the manual page of plsr-clean: $out"
manual plsr-clean | grep -q "^\.TH PLSR-CLEAN 1 .*\"Pelsaran $version\"" ||
  fail "the manual page of plsr-clean does not name version $version"
# The example account keeps every "@": a login that is itself an address.
manual plsr-clean | grep -qF 'bob@example.com@pop.example.com:995' ||
  fail "the manual page of plsr-clean lost the example account bob@example.com@pop.example.com:995"
# Without a display and without the environment: the command needs neither.
out=$(env -i "$prefix/bin/plsr-clean" --version 2>&1)
[ "$out" = "plsr-clean (Pelsaran) $version" ] || fail "the installed plsr-clean --version says '$out'"

# An installed program keeps its settings in the user's configuration folder, never in the
# prefix; a plsr.ini put beside it by hand is read first.
home=$scratch/home
out=$(env -i HOME="$home" XDG_CONFIG_HOME="$home/config" "$prefix/bin/plsr-clean" --help 2>&1 | tail -n 1)
[ "$out" = "Here that is $home/config/Pelsaran/plsr.ini." ] || fail "the installed plsr-clean reads '$out'"
out=$(env -i HOME="$home" "$prefix/bin/plsr-clean" --help 2>&1 | tail -n 1)
[ "$out" = "Here that is $home/.config/Pelsaran/plsr.ini." ] || fail "without XDG_CONFIG_HOME, plsr-clean reads '$out'"
[ ! -e "$prefix/bin/plsr.ini" ] || fail "plsr-clean made $prefix/bin/plsr.ini"
printf '[settings]\nPort=995\n' >"$prefix/bin/plsr.ini"
out=$(env -i HOME="$home" "$prefix/bin/plsr-clean" --help 2>&1 | tail -n 1)
[ "$out" = "Here that is $prefix/bin/plsr.ini." ] || fail "with a plsr.ini beside it, plsr-clean reads '$out'"
rm -f "$prefix/bin/plsr.ini"

out=$(env -i "$prefix/bin/plsr" --version 2>&1)
[ "$out" = "Pelsaran $version" ] || fail "the installed plsr --version says '$out'"

}
