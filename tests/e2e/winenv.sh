#!/usr/bin/env bash
# winenv.sh up|down STATE_DIR [win32|win64]
# winenv.sh probe
#
# Brings up (or takes down) the Wine environment the end-to-end tests and the demo share, for
# one of two kinds: win32 runs the product sfx.exe under wine32, win64 its 64-bit twin
# sfx64.exe under wine64 (default: win32). Each kind has its own folder STATE_DIR/<kind>/:
#   prefix             a Wine prefix of that kind (never the user's ~/.wine), made once and kept
#                      between runs; a cold prefix costs ~12-20 s, a stamp marks it complete
#   an Xvfb display    on a free display number (Xvfb picks it, -displayfd), so nothing needs a
#                      real screen and parallel builds do not collide
#   a wineserver       kept alive for the session (-p), so each program start is warm (~0.1 s)
#   env.sh             the variables for all of the above, with WINE (the loader to run
#                      programs with) and E2E_MINGW (the cross compiler of that kind); tests
#                      source it
# Without a window manager Wine must draw its own captions and give its windows focus itself
# (X11 Driver "Managed"=N), or every window close stalls ~2 s and keystrokes go nowhere.
#
# "probe" prints one line: whether this machine can run 32-bit x86 code (probe32.sh).
#
# E2E_TIME_SCALE (default 1) multiplies every time limit here, for a slow processor: the 32-bit
# test guest, an emulated machine, sets it.
#
# Exit codes: 0 ready, 77 Wine is not installed (the tests skip; never under CI=true, where a
# missing Wine is a failure) or, for win32, this machine cannot run 32-bit code (a skip, with
# the reason printed), 1 anything else. Every background process writes to a log file: a test
# runner that reads our output must not wait for daemons holding its pipe open.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=probe32.sh
. "$here/probe32.sh"
action=${1:?usage: winenv.sh up|down STATE_DIR [win32|win64] | winenv.sh probe}
if [ "$action" = probe ]; then
  probe_32bit
  echo "winenv: $PROBE32_VERDICT"
  exit 0
fi
state=${2:?usage: winenv.sh up|down STATE_DIR [win32|win64]}
kind=${3:-win32}
case $kind in
  win32) wine_loader=wine mingw=i686-w64-mingw32 ;;
  # The wine wrapper would start wine32 first, which may not run here: wine64 directly.
  win64) wine_loader=$WINE64_LOADER mingw=x86_64-w64-mingw32 ;;
  *) echo "winenv: unknown kind $kind (win32 or win64)" >&2; exit 2 ;;
esac
mkdir -p "$state/$kind"
state=$(cd "$state/$kind" && pwd)
log=$state/winenv.log
export WINEPREFIX=$state/prefix WINEARCH=$kind WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" TZ=UTC
[ "$kind" = win64 ] && export WINELOADER=$WINE64_LOADER
scale=${E2E_TIME_SCALE:-1}

say() { echo "winenv ($kind): $*"; echo "$(date +%T) $*" >>"$log"; }

# pid_is PIDFILE NAME: the pid in PIDFILE is alive and runs NAME (so we never signal a stranger
# that inherited a recycled pid).
pid_is() {
  local pid
  pid=$(cat "$1" 2>/dev/null) || return 1
  [ -n "$pid" ] && [ "$(cat /proc/"$pid"/comm 2>/dev/null)" = "$2" ] && echo "$pid"
}

# wait_for SECONDS COMMAND...: poll COMMAND every 50 ms until it succeeds.
wait_for() {
  local t=$1 end
  shift
  end=$(( $(date +%s%N) + t * 1000000000 ))
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s%N)" -lt "$end" ] || return 1
    sleep 0.05
  done
}

stop_xvfb() {
  local pid
  if pid=$(pid_is "$state/xvfb.pid" Xvfb); then
    kill "$pid" 2>/dev/null
    wait_for 5 bash -c "! kill -0 $pid" || kill -9 "$pid" 2>/dev/null
  fi
  rm -f "$state/xvfb.pid"
}

down() {
  if command -v wineserver >/dev/null && [ -d "$WINEPREFIX" ]; then
    wineserver -k >>"$log" 2>&1
    timeout $((20 * scale)) wineserver -w >>"$log" 2>&1
  fi
  stop_xvfb
  rm -f "$state/env.sh"
  say "down"
}

up() {
  local missing=
  command -v wineserver >/dev/null || missing=wineserver
  case $kind in
    win32)
      command -v wine >/dev/null || missing=wine
      # The capability probe decides before anything starts: an incapable processor is a skip.
      probe_32bit
      case $? in
        0) say "$PROBE32_VERDICT" ;;
        1) say "$PROBE32_VERDICT: the sfx.exe tests are skipped, the sfx64.exe tests run under wine64"
           return 77 ;;
        2) missing=wine32 ;;
        *) say "$PROBE32_VERDICT"; return 1 ;;
      esac ;;
    win64) [ -x "$WINE64_LOADER" ] || missing=wine64 ;;
  esac
  if [ -n "$missing" ]; then
    if [ "${CI:-}" = true ]; then say "$missing is not installed (required under CI)"; return 1; fi
    say "$missing is not installed: skipping"
    return 77
  fi
  local tool
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { say "$tool is not installed (scripts/setup.sh installs it)"; return 1; }
  done

  # A fresh display for every session; an Xvfb left by an earlier run of ours is stopped first.
  stop_xvfb
  rm -f "$state/display.num"
  setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset \
    3>"$state/display.num" </dev/null >>"$state/xvfb.log" 2>&1 &
  echo $! >"$state/xvfb.pid"
  if ! wait_for $((15 * scale)) test -s "$state/display.num"; then say "Xvfb did not start (see $state/xvfb.log)"; return 1; fi
  export DISPLAY=:$(tr -dc 0-9 <"$state/display.num")
  wait_for $((10 * scale)) xdpyinfo -display "$DISPLAY" 2>/dev/null || wait_for $((10 * scale)) xdotool getmouselocation ||
    { say "display $DISPLAY does not answer"; return 1; }

  # The prefix: made once, completed by the stamp; an unfinished one is thrown away.
  if [ ! -f "$WINEPREFIX/.parvok-ready" ]; then
    local t0=$SECONDS
    rm -rf "$WINEPREFIX"
    say "creating Wine prefix $WINEPREFIX"
    timeout $((180 * scale)) "$wine_loader" wineboot -i </dev/null >>"$log" 2>&1 || { say "wineboot failed (see $log)"; return 1; }
    timeout $((60 * scale)) "$wine_loader" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f </dev/null >>"$log" 2>&1 ||
      { say "registry setting failed (see $log)"; return 1; }
    timeout $((60 * scale)) wineserver -w >>"$log" 2>&1
    grep -q '"Managed"="N"' "$WINEPREFIX/user.reg" || { say "Managed=N did not reach user.reg"; return 1; }
    touch "$WINEPREFIX/.parvok-ready"
    say "prefix ready in $((SECONDS - t0)) s"
  fi

  # A persistent server, and one warm-up start so that Wine's own service processes are born
  # here (with our log as their output) rather than inside a test's command substitution.
  setsid wineserver -p </dev/null >>"$log" 2>&1
  timeout $((60 * scale)) "$wine_loader" cmd /c exit 0 </dev/null >>"$log" 2>&1 || { say "Wine does not start programs (see $log)"; return 1; }

  cat >"$state/env.sh" <<EOF
# Written by winenv.sh up; removed by winenv.sh down.
export WINEPREFIX='$WINEPREFIX' WINEARCH=$kind DISPLAY='$DISPLAY'
export WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' TZ=UTC
export WINE='$wine_loader' E2E_MINGW=$mingw${WINELOADER:+ WINELOADER='$WINELOADER'}
EOF
  say "up: DISPLAY=$DISPLAY WINEPREFIX=$WINEPREFIX"
}

case $action in
  up) up ;;
  down) down ;;
  *) echo "usage: winenv.sh up|down STATE_DIR [win32|win64] | winenv.sh probe" >&2; exit 2 ;;
esac
