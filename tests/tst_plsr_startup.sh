#!/usr/bin/env bash
# The real program started with an empty environment, as from a text console or a service: the
# questions that need no screen are answered, and a missing or unreachable graphical session gives
# one plain line and exit status 1, never Qt's abort.
#   tst_plsr_startup.sh <plsr> <version>
set -uo pipefail
plsr=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name | environment (besides nothing) | arguments | status | stdout (regex, whole) | stderr (regex, to its end) | stderr lines
cases=(
  "no session|||1||^plsr: Pelsaran needs a graphical session .* none was found; the command-line front end plsr-clean does not need one\\.|1"
  "version without a session||--version|0|Pelsaran $version||0"
  "help without a session||--help|0|Usage: plsr \\[--help . --version\\].*--version  show the version and exit  The settings are in plsr.ini: .* an installed program keeps it in .XDG_CONFIG_HOME/Pelsaran/plsr.ini .* names the file in use\.||0"
  "help among Qt's own options||-platform xcb -h|0|Usage: plsr .*||0"
  "a display that does not answer: why, from Qt, then the line|DISPLAY=:4242||1||could not connect to display :4242 .*could not reach one; the command-line front end plsr-clean does not need one\\.|"
  "a platform chosen by hand that cannot start|QT_QPA_PLATFORM=xcb||1||could not reach one; the command-line front end plsr-clean does not need one\\.|"
  "a display named on the command line|QT_QPA_PLATFORM=|-display :4242|1||could not connect to display :4242 .*could not reach one; the command-line front end plsr-clean does not need one\\.|"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name envs args want_status want_out want_err want_lines <<<"$row"
  # shellcheck disable=SC2086 # the fields are word lists
  timeout 60 env -i $envs "$plsr" $args >"$work/out" 2>"$work/err" </dev/null
  status=$?
  out=$(tr '\n' ' ' <"$work/out" | sed 's/ *$//')
  err=$(tr '\n' ' ' <"$work/err" | sed 's/ *$//')
  lines=$(wc -l <"$work/err")
  problem=""
  [ "$status" = "$want_status" ] || problem+=" status $status, wanted $want_status;"
  if [ -n "$want_out" ]; then
    [[ "$out" =~ ^$want_out$ ]] || problem+=" stdout '$out';"
  else
    [ -z "$out" ] || problem+=" unexpected stdout '$out';"
  fi
  if [ -n "$want_err" ]; then
    [[ "$err" =~ $want_err$ ]] || problem+=" stderr '$err';"
  fi
  [ -z "$want_lines" ] || [ "$lines" = "$want_lines" ] || problem+=" $lines stderr lines, wanted $want_lines;"
  grep -q 'Reinstalling the application' "$work/err" && problem+=" Qt's abort text shown;"
  if [ -n "$problem" ]; then
    echo "FAIL $name:$problem"
    sed 's/^/    stderr: /' "$work/err"
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
done
[ "$failures" -eq 0 ]
