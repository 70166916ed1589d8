# Sourced by the build, run and test scripts: a private Wine prefix under the build tree,
# Russian locale (ANSI code page 1251), a display (Xvfb when there is none) and one
# wineserver kept up for the whole session.
# Needs QS_BUILD (the build folder) to be set by the caller.
: "${QS_BUILD:?QS_BUILD must name the build folder}"
# Wine takes only an absolute prefix; a relative build folder is below the current folder.
QS_BUILD=$(realpath -m "$QS_BUILD")
export QS_BUILD
export WINEPREFIX="$QS_BUILD/wineprefix"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINEARCH=win64
# Wine's processes get LC_ALL=ru_RU.UTF-8 (ANSI code page 1251, Russian time formats); the
# shell itself keeps its locale, since that one need not be generated here.
qs_wine() { env LC_ALL=ru_RU.UTF-8 wine "$@"; }

qs_start_xvfb() {
  local n
  for n in $(seq 91 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
      Xvfb ":$n" -screen 0 "${QS_SCREEN:-1280x800}x24" -nolisten tcp >/dev/null 2>&1 &
      QS_XVFB_PID=$!
      export DISPLAY=":$n"
      local i
      for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      return 0
    fi
  done
  echo "no free display number for Xvfb" >&2
  return 1
}

if [ -z "${DISPLAY:-}" ] || [ "${QS_FORCE_XVFB:-0}" = 1 ]; then
  qs_start_xvfb
fi

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the Wine prefix in $WINEPREFIX (once)..."
  mkdir -p "$WINEPREFIX"
  env LC_ALL=ru_RU.UTF-8 wineboot --init >/dev/null 2>&1 </dev/null || true
  wineserver -w || true
fi
wineserver -p >/dev/null 2>&1 || true
# Windows unmanaged by an X window manager: with none running (Xvfb), Wine would wait two
# seconds for one whenever a window is hidden or destroyed.
if [ ! -f "$WINEPREFIX/.qs-unmanaged" ]; then
  env LC_ALL=ru_RU.UTF-8 wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 </dev/null &&
    touch "$WINEPREFIX/.qs-unmanaged"
fi
# The display scale is 96 DPI except while a test runs at another one (tests/at-dpi.sh); a value
# left by a run that was killed meanwhile goes.
env LC_ALL=ru_RU.UTF-8 wine reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f >/dev/null 2>&1 </dev/null || true
# Start the prefix's background processes now, with no inherited output: started later by a
# test, they would hold its output pipe open and the test would never seem to end.
env LC_ALL=ru_RU.UTF-8 wine wineboot >/dev/null 2>&1 </dev/null || true

qs_wine_cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "${QS_XVFB_PID:-}" ]; then kill "$QS_XVFB_PID" 2>/dev/null || true; fi
}
