#!/usr/bin/env bash
# The real program on a Wayland-only session: a headless Weston is the compositor, and the
# environment names it alone (no DISPLAY, no QT_QPA_PLATFORM). The window must be made, titled,
# configured by the compositor and given its first picture, as the protocol log of the client
# (WAYLAND_DEBUG) shows.
#   tst_plsr_wayland.sh <plsr>
set -uo pipefail
plsr=$1
work=$(mktemp -d)
runtime=$work/runtime
mkdir -m 0700 "$runtime" "$work/home"
weston_pid=""
plsr_pid=""
cleanup() {
  [ -n "$plsr_pid" ] && kill "$plsr_pid" 2>/dev/null
  [ -n "$weston_pid" ] && kill "$weston_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

if ! command -v weston >/dev/null 2>&1; then
  echo "FAIL weston is not installed (deps/test-packages.txt)"
  exit 1
fi
XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=plsr-test --idle-time=0 \
  --no-config >"$work/weston.log" 2>&1 &
weston_pid=$!
for _ in $(seq 100); do
  [ -S "$runtime/plsr-test" ] && break
  sleep 0.1
done
if [ ! -S "$runtime/plsr-test" ]; then
  echo "FAIL weston did not start:"
  cat "$work/weston.log"
  exit 1
fi

# A settings file of the test's own: the program's folder is the build folder, which holds it.
env -i HOME="$work/home" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=plsr-test WAYLAND_DEBUG=client \
  "$plsr" >"$work/out" 2>"$work/err" </dev/null &
plsr_pid=$!
shown=""
for _ in $(seq 200); do
  if ! kill -0 "$plsr_pid" 2>/dev/null; then
    break
  fi
  # The title is set on the toplevel, the compositor configures it, a buffer is attached after.
  if grep -q 'set_title("Pelsaran")' "$work/err" && grep -q 'xdg_toplevel@[0-9]*\.configure(' "$work/err" &&
    sed -n '/xdg_toplevel@[0-9]*\.configure(/,$p' "$work/err" | grep -q 'wl_surface@[0-9]*\.attach('; then
    shown=yes
    break
  fi
  sleep 0.1
done
if [ -z "$shown" ]; then
  if kill -0 "$plsr_pid" 2>/dev/null; then
    echo "FAIL the window was not shown within 20 s"
  else
    wait "$plsr_pid"
    echo "FAIL plsr ended with status $? before its window was shown"
  fi
  grep -v '^\[' "$work/err" | head -20
  exit 1
fi
# Nothing but the protocol log on standard error: no plugin warning, no fallback to X11.
if grep -v '^\[[0-9. ]*\]' "$work/err" | grep -q .; then
  echo "FAIL plsr warned:"
  grep -v '^\[[0-9. ]*\]' "$work/err" | head -20
  exit 1
fi
echo "PASS the window is shown on a Wayland-only session"
