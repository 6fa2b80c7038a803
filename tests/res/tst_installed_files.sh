#!/usr/bin/env bash
# `cmake --install` into a temporary prefix, then what a desktop and a packager check there: the
# desktop entry and the AppStream file validate and point at files that were installed, every icon
# is the size its folder says, and the manual pages format without a warning.
#   tst_installed_files.sh <cmake> <build folder> <version>
set -uo pipefail
cmake=$1
build=$2
version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1; then
  cat "$prefix.log"
  rm -f "$prefix.log"
  fail "cmake --install"
  exit 1
fi
rm -f "$prefix.log"
# shellcheck source=tests/res/installed_checks.sh
source "$(dirname "$0")/installed_checks.sh"
check_installed "$prefix" "$version" "$prefix"

[ "$failures" -eq 0 ] && echo "PASS installed files"
[ "$failures" -eq 0 ]
