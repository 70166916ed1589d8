#!/usr/bin/env bash
# The program's main job, for real, with the operators' whole chain: makes a demo publisher key
# (in the build folder, for this run alone), builds Quillsync to trust it, publishes the sample pack
# with the publisher tool (scan, then sign with that key), starts the local distribution host with
# it, prepares a sample game folder and the launcher's file in the Wine user's data
# folder, and starts the program under Wine. With a display the player clicks through it; without
# one (and in CI) it runs on Xvfb, driven through check, turbo run and cleanup, and the status
# log and screenshots of each stage are saved.
# QS_DPI runs it at another display scale (120 = 125 %, 144 = 150 %, 192 = 200 %: the Wine
# prefix's LogPixels while the program runs); QS_SCREEN sizes the virtual screen (1280x800).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
export QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
port=${QS_TEST_PORT:-47913}
interactive=0
dpi=${QS_DPI:-96}
scaled() { echo $(( ($1 * dpi + 48) / 96 )); }
if [ -n "${DISPLAY:-}" ] && [ "${CI:-}" != "true" ] && [ "${QS_DRIVE:-0}" != 1 ]; then interactive=1; fi

# The operators' side: the publisher tool (its Linux build), and a key made for this run, never one
# kept in the sources. The program is built to trust that key alone.
publisher_out=$(realpath -m "${QS_PUBLISHER_BUILD:-$QS_BUILD-publisher}")
publish_tool="$publisher_out/quillsync-publish"
[ -x "$publish_tool" ] || QS_PUBLISHER_BUILD=$publisher_out bash "$root/scripts/build-publisher.sh" --target quillsync-publish >/dev/null
key_dir="$QS_BUILD/demo-key"
rm -rf "$key_dir"
mkdir -p "$key_dir"
chmod 700 "$key_dir"
demo_key=$("$publish_tool" keygen --out "$key_dir/demo.key" | tail -n 1)
echo "Demo publisher key: $demo_key"
# The sample pack is published as serial 1 and up: no older manifest is ever accepted.
QS_PUBLISHER_KEYS="$demo_key" QS_MINIMUM_SERIAL=1 bash "$root/scripts/build.sh" --target Quillsync qsdrive settings_demo
command -v python3 >/dev/null
# shellcheck source=wine-env.sh
source "$root/scripts/wine-env.sh"
host_pid=""
program_pid=""
dpi_key='HKCU\Control Panel\Desktop'
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  if [ "$dpi" != 96 ]; then
    env LC_ALL=ru_RU.UTF-8 wine reg delete "$dpi_key" /v LogPixels /f >/dev/null 2>&1 </dev/null || true
  fi
  qs_wine_cleanup
  # The build folder's program goes back to a build without the demo's key, which the tests expect.
  QS_PUBLISHER_KEYS="" QS_MINIMUM_SERIAL=0 bash "$root/scripts/build.sh" --target Quillsync >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The distribution host with the sample pack.
host_root="$QS_BUILD/demo-host"
rm -rf "$host_root"
mkdir -p "$host_root/dist"
# Published as operators do: the manifest written from the folder with the publisher tool (sizes,
# hashes, serial), signed with the demo key and checked against the folder.
QS_PUBLISHER_BUILD=$publisher_out bash "$root/scripts/publish-sample-pack.sh" "$host_root/dist" "$key_dir/demo.key"
# A little latency per request, as from a real host, so the run can be watched.
python3 "$root/tools/disthost.py" "$host_root" --port "$port" --delay-ms 250 >"$QS_BUILD/demo-host.log" 2>&1 &
host_pid=$!
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

# The player's side: a game folder with a few mods already in place, and the launcher's file.
user_dir="$WINEPREFIX/drive_c/users/$(whoami)"
roaming="$user_dir/AppData/Roaming"
game="$WINEPREFIX/drive_c/Games/Brevalo"
rm -rf "$game" "$roaming/Tamberwick" "$roaming/.tlauncher"
python3 "$root/tools/make_sample_pack.py" --game-folder "$game" "$host_root/dist"
mkdir -p "$roaming/.tlauncher"
printf '#TLauncher properties\r\nminecraft.gamedir=C\\:\\\\Games\\\\Brevalo\r\nlocale=ru_RU\r\n' >"$roaming/.tlauncher/legacy.properties"
# The stored folder is one the player has since removed: the program starts compact and offers
# the launcher's folder through its "TL" button.
mkdir -p "$roaming/Tamberwick/Quillsync"
printf '[Settings]\r\nGameFolder=C:\\Games\\Old Brevalo\r\n' >"$roaming/Tamberwick/Quillsync/Settings.ini"

drive() { env LC_ALL=ru_RU.UTF-8 wine "$QS_BUILD/qsdrive.exe" "$@"; }
shots="$QS_BUILD/screenshots"
if [ "$dpi" != 96 ]; then
  env LC_ALL=ru_RU.UTF-8 wine reg add "$dpi_key" /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1 </dev/null
  shots="$QS_BUILD/screenshots-$dpi"
fi
mkdir -p "$shots"
shot() {  # name, window class
  local rect
  rect=$(drive rect "$2" | tr -d '\r') || return 0
  set -- "$1" $rect
  import -window root -crop "${4}x${5}+${2}+${3}" "$shots/$1.png"
  echo "screenshot: $shots/$1.png"
}

cd "$QS_BUILD"
env LC_ALL=ru_RU.UTF-8 wine "$QS_BUILD/Quillsync.exe" &
program_pid=$!

if [ "$interactive" = 1 ]; then
  echo "Quillsync runs on $DISPLAY; close its window to end."
  wait "$program_pid" || true
  program_pid=""
  exit 0
fi

drive park-mouse
drive wait-window TOrvandel 30000
sleep 2
shot 1-compact TOrvandel
drive click TOrvandel "TL"
drive wait-height TOrvandel "$(scaled 294)" 10000
sleep 0.5
shot 2-actions TOrvandel
drive hover TOrvandel "Действия"
sleep 1.5
shot 3-wide TOrvandel
drive park-mouse
drive click TOrvandel "Проверить совместимость"
drive wait-log "Можно удалить файлов" 60000
sleep 0.3
shot 4-checked TOrvandel
drive click TOrvandel "Запуск синхронизации"
sleep 1
shot 5-turbo-run TOrvandel
drive wait-window TOrvandel2 300000
sleep 1.5
shot 6-cleanup TOrvandel2
drive click TOrvandel2 "Удалить"
drive wait-log "Кол-во удаленных файлов" 20000
sleep 2
shot 7-done TOrvandel
# From the keyboard: three presses of Tab show the focus mark on "Проверить совместимость", the
# control after the folder's two buttons.
for _ in 1 2 3; do drive key TOrvandel tab; sleep 0.2; done
sleep 0.5
shot 8-keyboard TOrvandel
echo "===== Status log ====="
drive log
echo "======================"
echo "Game folder mods: $(ls "$game/mods/1.12.2" | wc -l) files in $game/mods/1.12.2"
drive close TOrvandel
wait "$program_pid" || true
program_pid=""
echo "Screenshots in $shots"
