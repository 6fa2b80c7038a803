#!/usr/bin/env bash
# scripts/setup against a stand-in machine (PLSR_SETUP_SYSTEM): who may install, what is asked
# of apt, and that no service of the installed packages is left enabled. Nothing is installed:
# dpkg-query, apt-get, id, sudo, systemctl and update-rc.d are small fakes that keep a log.
#   tst_setup.sh <scripts/setup>
set -uo pipefail
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# A machine: <dir> <uid> <sudo: none|nopasswd|password|refuses> <missing packages...>
# It has an administrator's own service (cron) enabled both ways, which must stay enabled.
make_system() {
  local sys=$1 uid=$2 sudo=$3
  shift 3
  mkdir -p "$sys/bin" "$sys/usr/sbin" "$sys/etc/systemd/system/multi-user.target.wants" \
    "$sys/etc/rc2.d" "$sys/etc/rcS.d"
  ln -s /lib/systemd/system/cron.service "$sys/etc/systemd/system/multi-user.target.wants/cron.service"
  ln -s ../init.d/cron "$sys/etc/rc2.d/S01cron"
  printf '%s\n' "$@" >"$sys/missing"
  : >"$sys/log"

  printf '#!/bin/sh\necho %s\n' "$uid" >"$sys/bin/id"

  cat >"$sys/bin/dpkg-query" <<EOF
#!/bin/bash
pkg=\${@: -1}
if grep -qx -- "\$pkg" "$sys/missing"; then
  echo "dpkg-query: no packages found matching \$pkg" >&2
  exit 1
fi
printf 'install ok installed'
EOF

  if [ "$sudo" != none ]; then
    cat >"$sys/bin/sudo" <<EOF
#!/bin/bash
case "\$1" in
  -n) [ "$sudo" = nopasswd ] && exit 0; echo "sudo: a password is required" >&2; exit 1 ;;
  -v) echo "sudo -v" >>"$sys/log"; [ "$sudo" = password ] ;;
  *) FAKE_ROOT=1 exec "\$@" ;;
esac
EOF
  fi

  # Installing dovecot-core enables its units and its System V script, as its maintainer
  # scripts do, and would start it unless policy-rc.d says 101; Qt brings x11-common, whose
  # boot-time set-up is no service.
  cat >"$sys/bin/apt-get" <<EOF
#!/bin/bash
if [ "$uid" != 0 ] && [ "\${FAKE_ROOT:-}" != 1 ]; then
  echo "E: Could not open lock file - are you root?" >&2
  exit 100
fi
echo "apt-get \$*" >>"$sys/log"
[ "\$1" = install ] || exit 0
if [ -x "$sys/usr/sbin/policy-rc.d" ]; then
  "$sys/usr/sbin/policy-rc.d"
  echo "guard said \$?" >>"$sys/log"
fi
[ -f "$sys/apt-fails" ] && exit 100
for pkg in "\$@"; do
  case "\$pkg" in
    dovecot-core)
      mkdir -p "$sys/etc/systemd/system/sockets.target.wants" "$sys/etc/rc3.d"
      ln -s /lib/systemd/system/dovecot.service "$sys/etc/systemd/system/multi-user.target.wants/"
      ln -s /lib/systemd/system/dovecot.socket "$sys/etc/systemd/system/sockets.target.wants/"
      ln -s ../init.d/dovecot "$sys/etc/rc2.d/S01dovecot"
      ln -s ../init.d/dovecot "$sys/etc/rc3.d/S01dovecot"
      ;;
    # A dependency's boot-time set-up, as x11-common's comes with Qt.
    qt6-base-dev) ln -s ../init.d/x11-common "$sys/etc/rcS.d/S01x11-common" ;;
  esac
  sed -i "/^\$pkg\\\$/d" "$sys/missing"
done
EOF

  cat >"$sys/bin/update-rc.d" <<EOF
#!/bin/bash
echo "update-rc.d \$*" >>"$sys/log"
for link in "$sys"/etc/rc[0-6S].d/S[0-9][0-9]"\$1"; do
  [ -L "\$link" ] && mv "\$link" "\$(dirname "\$link")/K01\$1"
done
exit 0
EOF

  printf '#!/bin/sh\necho "systemctl $*" >>"%s/log"\n' "$sys" >"$sys/bin/systemctl"
  chmod +x "$sys"/bin/*
}

# name | uid | sudo | terminal | missing | lists | extra set-up | status | packages apt installs (- none) | stderr (regex) | log (regex)
cases=(
  "nothing missing, no sudo, no terminal|1000|none|no||run test||0|-|^$|^$"
  "root|0|none|no|cmake dovecot-core|run test||0|cmake dovecot-core|kept from starting at boot: dovecot|"
  "only the lists named|0|none|no|cmake dovecot-core|run||0|cmake||"
  "a package in two lists is asked for once|0|none|no|cmake|run run||0|cmake||"
  "sudo without a password, no terminal|1000|nopasswd|no|cmake dovecot-core|run test||0|cmake dovecot-core||"
  "sudo asks for a password, no terminal|1000|password|no|cmake dovecot-core|run test||1|-|sudo needs a password and there is no terminal.*apt-get update && apt-get install --no-install-recommends cmake dovecot-core|"
  "sudo asks for a password at a terminal|1000|password|yes|cmake|run test||0|cmake||sudo -v"
  "sudo refuses at a terminal|1000|refuses|yes|cmake|run test||1|-|sudo refused.*apt-get install --no-install-recommends cmake|"
  "no sudo at a terminal|1000|none|yes|cmake|run||1|-|sudo is not installed.*apt-get install --no-install-recommends cmake|"
  "systemd running: the new units are stopped|0|none|no|dovecot-core|test|systemd|0|dovecot-core||systemctl stop dovecot.service dovecot.socket"
  "boot-time set-up in rcS.d is no service|0|none|no|qt6-base-dev|run test||0|qt6-base-dev||"
  "an administrator's own guard is kept|0|none|no|cmake|run|own-guard|0|cmake||guard said 0"
  "apt fails: the guard goes all the same|0|none|no|cmake|run|apt-fails|100|cmake||"
  "a list that does not exist|0|none|no|cmake|run nosuch||2|-|no package list .*/deps/nosuch-packages.txt|^$"
  "no list named|0|none|no|cmake|||2|-|usage: scripts/setup <list>.*run.*test|^$"
)

for row in "${cases[@]}"; do
  IFS='|' read -r name uid sudo terminal missing lists extra want_status want_install want_err want_log <<<"$row"
  sys="$work/${name//[^a-z]/_}"
  # shellcheck disable=SC2086 # word lists
  make_system "$sys" "$uid" "$sudo" $missing
  case "$extra" in
    systemd) mkdir -p "$sys/run/systemd/system" ;;
    own-guard) printf '#!/bin/sh\nexit 0\n' >"$sys/usr/sbin/policy-rc.d" && chmod 755 "$sys/usr/sbin/policy-rc.d" ;;
    apt-fails) touch "$sys/apt-fails" ;;
  esac
  guard_before=$(cat "$sys/usr/sbin/policy-rc.d" 2>/dev/null)

  # shellcheck disable=SC2086
  if [ "$terminal" = yes ]; then
    # A terminal of its own, whatever ctest was started from; its output is both streams.
    PLSR_SETUP_SYSTEM=$sys script -qec "bash '$setup' $lists" /dev/null </dev/null >"$work/err" 2>&1
  else
    PLSR_SETUP_SYSTEM=$sys setsid -w bash "$setup" $lists </dev/null >"$work/err" 2>&1
  fi
  status=$?
  err=$(tr -d '\r' <"$work/err" | tr '\n' ' ')

  problem=""
  [ "$status" = "$want_status" ] || problem+=" status $status, wanted $want_status;"
  [[ "$err" =~ $want_err ]] || problem+=" output does not match '$want_err';"
  log=$(tr '\n' ' ' <"$sys/log")
  [[ "$log" =~ $want_log ]] || problem+=" log does not match '$want_log';"
  installs=$(sed -n 's/^apt-get install -y -qq --no-install-recommends //p' "$sys/log")
  if [ "$want_install" = - ]; then
    grep -q '^apt-get' "$sys/log" && problem+=" apt-get was run;"
  else
    [ "$installs" = "$want_install" ] || problem+=" installed '$installs', wanted '$want_install';"
    grep -q '^apt-get update' "$sys/log" || problem+=" no apt-get update;"
    [ "$extra" = own-guard ] || grep -q '^guard said 101$' "$sys/log" || problem+=" no guard during the installation;"
  fi
  guard_after=$(cat "$sys/usr/sbin/policy-rc.d" 2>/dev/null)
  if [ "$extra" = own-guard ]; then
    [ "$guard_after" = "$guard_before" ] || problem+=" the administrator's guard changed;"
  else
    [ ! -e "$sys/usr/sbin/policy-rc.d" ] || problem+=" guard left behind;"
  fi
  left=$(find "$sys/etc" -name '*dovecot*' \( -path '*.wants/*' -o -path '*/rc?.d/S*' \) | sed "s|^$sys||")
  [ -z "$left" ] || problem+=" left enabled: $left;"
  [ -L "$sys/etc/systemd/system/multi-user.target.wants/cron.service" ] && [ -L "$sys/etc/rc2.d/S01cron" ] ||
    problem+=" the administrator's service was disabled;"
  [ "$missing" != qt6-base-dev ] || [ -L "$sys/etc/rcS.d/S01x11-common" ] || problem+=" rcS.d set-up removed;"

  if [ -n "$problem" ]; then
    echo "FAIL $name:$problem"
    sed 's/^/    output: /' "$work/err"
    sed 's/^/    log: /' "$sys/log"
    failures=$((failures + 1))
  else
    echo "PASS $name"
  fi
done
[ "$failures" -eq 0 ]
