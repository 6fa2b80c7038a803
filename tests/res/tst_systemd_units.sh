#!/usr/bin/env bash
# The systemd user units as installed: `systemd-analyze verify` finds nothing to say of the
# service and the timer, for an account's name and for "all", once the service runs the
# plsr-clean installed beside them (the prefix of a test is not the one the units name).
#   tst_systemd_units.sh <cmake> <build folder>
set -uo pipefail
cmake=$1
build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

if ! "$cmake" --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1; then
  cat "$prefix/install.log"
  echo "FAIL cmake --install"
  exit 1
fi
units=$prefix/lib/systemd/user
for unit in plsr-clean@.service plsr-clean@.timer; do
  [ -f "$units/$unit" ] || fail "not installed: lib/systemd/user/$unit"
done
[ "$failures" -eq 0 ] || exit 1

program=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$units/plsr-clean@.service")
[ "${program##*/}" = plsr-clean ] || fail "the service runs '$program', not plsr-clean"
grep -q '^ExecStart=[^ ]* --account %i ' "$units/plsr-clean@.service" || fail "the service does not clean the instance"
sed -i "s|^ExecStart=[^ ]*|ExecStart=$prefix/bin/plsr-clean|" "$units/plsr-clean@.service"

# A user manager's view needs a runtime folder of its own.
export XDG_RUNTIME_DIR=$prefix/run
mkdir -m 700 "$XDG_RUNTIME_DIR"
for instance in home all; do
  # A key it does not know is only a warning: any word at all is a failure here.
  out=$(systemd-analyze verify --user --man=no "$units/plsr-clean@$instance.service" \
    "$units/plsr-clean@$instance.timer" 2>&1)
  status=$?
  [ "$status" -eq 0 ] && [ -z "$out" ] || fail "systemd-analyze verify, instance $instance (status $status): $out"
done

[ "$failures" -eq 0 ] && echo "PASS systemd units"
[ "$failures" -eq 0 ]
