#!/usr/bin/env bash
# Running the Windows build's programs under Wine, with one prefix per build folder.
#
#   wine.sh prefix BUILD_DIR                 make BUILD_DIR/wine once (wineboot)
#   wine.sh run BUILD_DIR LOADER EXE ARG...  run one program (ctest's emulator)
#   wine.sh ctest BUILD_DIR [CTEST ARG...]   the prefix, a persistent wineserver, ctest
#
# LANG=ja_JP.UTF-8 gives the ANSI code page 932 of the shops' machines; WINEDEBUG=-all
# keeps Wine's own diagnostics out of the tests' output. Every program gets the build
# folder's ODBC set-up (BUILD_DIR/odbc: mdbtools' driver as the Access driver) and a child
# broker, through which the tests' harness starts the Linux programs it needs
# (tests/harness/child_broker.py; one for the whole of a ctest run).
set -euo pipefail

SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)

command=${1:?usage: wine.sh prefix|run|ctest BUILD_DIR ...}
BUILD_DIR=$(cd "${2:?usage: wine.sh $command BUILD_DIR ...}" && pwd)
shift 2

export WINEPREFIX=$BUILD_DIR/wine
export WINEDEBUG=-all
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
# A 64-bit prefix: it runs 64-bit programs, and 32-bit ones where Wine's 32-bit loader
# can run (it cannot on machines without 32-bit Linux programs).
WINE64=/usr/lib/wine/wine64

make_prefix() {
  [ -f "$WINEPREFIX/system.reg" ] && return 0
  echo "== making the Wine prefix $WINEPREFIX"
  local start=$SECONDS
  # Without a display nothing is shown; the 32-bit half fails quietly where it cannot run.
  WINELOADER=$WINE64 DISPLAY= "$WINE64" wineboot -i >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: wineboot made no prefix in $WINEPREFIX" >&2; exit 1; }
  echo "== Wine prefix made in $((SECONDS - start)) s"
}

# The window tests need a display: a private X server for the run, so that nothing shows on
# the developer's screen and machines without a display run them too.
start_display() {
  if ! command -v Xvfb >/dev/null; then
    echo "wine.sh: no Xvfb here; the window tests cannot run" >&2
    return 0
  fi
  local number
  number=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$number" ] && break; sleep 0.1; done
  if [ -s "$number" ]; then
    export DISPLAY=":$(tr -d '[:space:]' <"$number")"
  else
    echo "wine.sh: Xvfb did not start; the window tests cannot run" >&2
  fi
  rm -f "$number"
}

# The build folder's ODBC set-up for the programs run; a test that brings its own keeps it.
use_build_odbc() {
  [ -f "$BUILD_DIR/odbc/odbcinst.ini" ] || return 0
  export ODBCSYSINI=${ODBCSYSINI:-$BUILD_DIR/odbc} ODBCINI=${ODBCINI:-$BUILD_DIR/odbc/odbc.ini}
}

# Starts the child broker unless one serves already, and says its port and key in
# QVU_CHILD_BROKER and QVU_CHILD_BROKER_KEY; BROKER_PID is set when this call started it.
BROKER_PID=
start_broker() {
  [ -n "${QVU_CHILD_BROKER:-}" ] && return 0
  local python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  QVU_CHILD_BROKER_KEY=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  export QVU_CHILD_BROKER_KEY
  local port_file="$BUILD_DIR/.child-broker.$$"
  rm -f "$port_file"
  "$python" "$SOURCE_DIR/tests/harness/child_broker.py" --port-file "$port_file" </dev/null &
  BROKER_PID=$!
  local waited=0
  until [ -s "$port_file" ]; do
    kill -0 "$BROKER_PID" 2>/dev/null || { echo "wine.sh: the child broker did not start" >&2; exit 1; }
    [ $waited -lt 200 ] || { echo "wine.sh: the child broker did not report its port" >&2; exit 1; }
    sleep 0.05
    waited=$((waited + 1))
  done
  QVU_CHILD_BROKER=$(cat "$port_file")
  export QVU_CHILD_BROKER
  rm -f "$port_file"
}

stop_broker() {
  [ -z "$BROKER_PID" ] || kill "$BROKER_PID" 2>/dev/null || true
}

case $command in
  prefix)
    make_prefix
    ;;
  run)
    loader=${1:?usage: wine.sh run BUILD_DIR LOADER EXE ARG...}
    shift
    [ -f "$WINEPREFIX/system.reg" ] || { echo "wine.sh: no Wine prefix yet; run: $0 prefix $BUILD_DIR" >&2; exit 1; }
    # Debian's "wine" starts the 32-bit loader; the 64-bit one needs WINELOADER.
    [ "$loader" = "$WINE64" ] && export WINELOADER=$WINE64
    use_build_odbc
    [ -n "${QVU_CHILD_BROKER:-}" ] && exec "$loader" "$@"
    trap stop_broker EXIT
    start_broker
    status=0
    "$loader" "$@" || status=$?
    exit $status
    ;;
  ctest)
    make_prefix
    xvfb_pid=
    start_display
    unset ODBCSYSINI ODBCINI  # the machine's own ODBC set-up takes no part
    use_build_odbc
    # One persistent server for the whole run: without it each program waits about two
    # seconds for Wine's background processes to let go of its output.
    wineserver -p 2>/dev/null || true  # one may run already for this prefix
    trap 'stop_broker; wineserver -k 2>/dev/null || true; [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true' EXIT
    start_broker
    # Wine's background programs (services, device drivers) start with the first program and
    # stay as long as the server: started here, they hold /dev/null instead of a test's
    # output pipe, which ctest would otherwise wait on until its time-out.
    WINELOADER=$WINE64 "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 || true
    # The private display has no window manager: Wine draws the windows' frames itself.
    WINELOADER=$WINE64 "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f \
      </dev/null >/dev/null 2>&1 || true
    # A program that crashes on a display gets Wine's crash dialog, which waits for a click
    # that never comes: the test would hang until ctest's time-out. Without it the backtrace
    # goes to the test's output and the program ends at once, as a crashed test.
    WINELOADER=$WINE64 "$WINE64" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      </dev/null >/dev/null 2>&1 || true
    ctest --test-dir "$BUILD_DIR" "$@"
    ;;
  *)
    echo "wine.sh: unknown command $command" >&2
    exit 2
    ;;
esac
