#!/usr/bin/env bash
# The publisher tool's benchmark (a program that prints figures, not a test), Linux build:
#   scan of the 312 MB bench pack        against sha256sum of the same files, same run
#   verify-remote of the pack (local host) against curl fetching the same files five at a time
# Each is run three times by turns after one warm-up; the best of each is compared.
#   QS_BUILD=build-bench bash bench/publisher_bench.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
export QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build-bench}")
out=$(realpath -m "${QS_PUBLISHER_BUILD:-$QS_BUILD-publisher}")
QS_PUBLISHER_BUILD=$out bash "$root/scripts/build-publisher.sh" --target quillsync-publish >/dev/null
tool="$out/quillsync-publish"
work="$out/bench"
dist="$work/root/dist"
mkdir -p "$dist"
python3 "$root/bench/make_bench_pack.py" "$dist"
rm -f "$dist"/Update.* "$dist/Update"

now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print(float(sys.argv[2]) - float(sys.argv[1]))" "$1" "$2"; }
best() { printf '%s\n' "$@" | sort -g | head -1; }
seconds() { python3 -c "import sys; print('%.2f' % float(sys.argv[1]))" "$1"; }
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

echo "Publisher benchmark: $(ls "$dist/mods3" | wc -l) files, $(du -sm "$dist/mods3" | cut -f1) MB, $(nproc) cores"

# scan against sha256sum (file contents in the page cache for both, after the warm-up)
sha256sum "$dist"/mods3/* >/dev/null
scan_times=() sum_times=()
for _ in 1 2 3; do
  rm -f "$work/Update"
  t0=$(now); "$tool" scan "$dist" --out "$work/Update" --quiet; t1=$(now)
  scan_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); sha256sum "$dist"/mods3/* >/dev/null; t1=$(now)
  sum_times+=("$(elapsed "$t0" "$t1")")
done
scan=$(best "${scan_times[@]}") sum=$(best "${sum_times[@]}")

# verify-remote against curl, five at a time, from the local host
"$tool" scan "$dist" --out "$dist/Update" --quiet --serial 1
rm -f "$work/port"
python3 "$root/tools/disthost.py" "$work/root" --port 0 --port-file "$work/port" >"$work/host.log" 2>&1 &
host=$!
trap 'kill $host 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/dist"
: >"$work/curl.cfg"
for f in "$dist"/mods3/*; do
  printf 'url = "%s/mods3/%s"\noutput = "/dev/null"\n' "$url" "$(basename "$f")" >>"$work/curl.cfg"
done
"$tool" verify-remote "$url" --quiet >/dev/null
verify_times=() curl_times=()
for _ in 1 2 3; do
  t0=$(now); "$tool" verify-remote "$url" --quiet >/dev/null; t1=$(now)
  verify_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); curl -s --no-progress-meter -H 'Cache-Control: no-cache' --parallel --parallel-max 5 -K "$work/curl.cfg"; t1=$(now)
  curl_times+=("$(elapsed "$t0" "$t1")")
done
verify=$(best "${verify_times[@]}") curl=$(best "${curl_times[@]}")

printf '\n%-52s %10s %10s %7s %8s\n' "" "tool" "reference" "ratio" "goal"
printf '%-52s %9ss %9ss %7s %8s\n' "scan / sha256sum of the same files" "$(seconds "$scan")" "$(seconds "$sum")" \
  "$(ratio "$scan" "$sum")" "<= 1.2"
printf '%-52s %9ss %9ss %7s %8s\n' "verify-remote / curl --parallel-max 5, same files" "$(seconds "$verify")" \
  "$(seconds "$curl")" "$(ratio "$verify" "$curl")" "<= 1.3"
echo "(best of three each; all runs: scan ${scan_times[*]}; sha256sum ${sum_times[*]}; verify-remote ${verify_times[*]}; curl ${curl_times[*]})"
