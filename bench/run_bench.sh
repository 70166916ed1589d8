#!/usr/bin/env bash
# Synchronisation benchmark (not a test). Builds the program's core and the benchmark programs,
# writes the fixed pack (150 mod files, 20 KB to 12 MB, about 300 MB), serves it with
# tools/disthost.py --delay-ms 30 and prints side by side: the program's sequential and turbo
# runs, curl fetching the same files one after another in one process and five at a time, their
# ratios, the check of a 10,000-entry manifest, the program's peak memory and the longest time
# its window's thread left a message unanswered during the turbo run (pinged from another
# process).
#
#   QS_BUILD=build-x QS_TEST_PORT=NNNNN bash bench/run_bench.sh
#
# With QS_BENCH_ONLY=mirrors only the two-host row is measured (turbo with two hosts each limited
# to the same rate, against one of them alone).
#
# With QS_BENCH_ONLY=integrity only the rows of the files verified by their bytes are measured:
# the first check of the whole pack in place (nothing cached) against sha256sum of the same
# files, repeat checks against checks by name, runs with sizes and hashes against runs without.
#
# With QS_BENCH_ONLY=log only the status log's rows are measured (checks of 100 to 100,000
# missing entries, the peak memory of the process that made them, turbo shown against hidden).
#
# QS_BENCH_SKIP=integrity,flaky leaves out those sections (the rows of the goal table at the end
# do not need them).
#
# The port must be the one the build was configured with (the program's distribution address
# is fixed when it is built) and free: do not run it while that build's tests run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# A relative build folder names one below the folder the script was started from.
export QS_BUILD=$(realpath -m "${QS_BUILD:-$root/build}")
port=${QS_TEST_PORT:-47913}

bash "$root/scripts/build.sh" --target qscore >/dev/null
bench_bin="$QS_BUILD/bench"
mkdir -p "$bench_bin"
cxx=x86_64-w64-mingw32-g++-posix
flags=(-std=c++20 -O2 -municode -static -static-libgcc -static-libstdc++ -DUNICODE -D_UNICODE -DNOMINMAX
       -DWIN32_LEAN_AND_MEAN -D_WIN32_WINNT=0x0601 -DWINVER=0x0601 -finput-charset=UTF-8 -fexec-charset=UTF-8)
libs=(-lwininet -lcomctl32 -lshell32 -lole32 -loleaut32 -luuid -lgdi32 -luser32 -lkernel32 -ladvapi32 -lmsimg32
      -lversion -lpsapi -lbcrypt)
"$cxx" "${flags[@]}" -I"$root/src" -I"$QS_BUILD/generated" "$root/bench/sync_bench.cpp" "$QS_BUILD/libqscore.a" \
  "${libs[@]}" -o "$bench_bin/sync_bench.exe"
"$cxx" "${flags[@]}" "$root/bench/ui_probe.cpp" -luser32 -lkernel32 -o "$bench_bin/ui_probe.exe"

# shellcheck source=../scripts/wine-env.sh
source "$root/scripts/wine-env.sh"
host_pid=""
mirror_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill "$host_pid" 2>/dev/null || true
  [ -n "$mirror_pid" ] && kill "$mirror_pid" 2>/dev/null || true
  qs_wine_cleanup
}
trap cleanup EXIT

win() { printf 'Z:%s' "${1//\//\\}"; }
host_root="$QS_BUILD/bench-host"
dist="$host_root/dist"
work="$QS_BUILD/bench-work"
python3 "$root/bench/make_bench_pack.py" "$dist"
if curl -s -o /dev/null "http://127.0.0.1:$port/"; then
  echo "port $port is in use (a test run?)" >&2
  exit 1
fi
start_host() {
  python3 "$root/tools/disthost.py" "$host_root" --port "$port" "$@" >"$QS_BUILD/bench-host.log" 2>&1 &
  host_pid=$!
  for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done
}
stop_host() {
  kill "$host_pid" 2>/dev/null || true
  wait "$host_pid" 2>/dev/null || true
  host_pid=""
}
start_host --delay-ms 30

integrity_rows() {
  # sha256sum of the pack, its files read once before so that both read from memory.
  cat "$dist"/mods3/*.jar >/dev/null
  local t0 t1 sums
  t0=$(now); sha256sum "$dist"/mods3/*.jar >/dev/null; t1=$(now)
  sums=$(elapsed "$t0" "$t1")
  local iout
  iout=$(env LC_ALL=ru_RU.UTF-8 wine "$bench_bin/sync_bench.exe" --integrity "$(win "$dist")" "$(win "$work-integrity")" \
    "$(win "$bench_bin/ui_probe.exe")" | tr -d '\r')
  iget() { sed -n "s/^$1=//p" <<<"$iout" | head -1; }
  echo "Files verified by their bytes: the pack in place, $(du -sm "$dist/mods3" | cut -f1) MB"
  echo "  first check: $(iget first_check_report) (missing: $(iget first_check_missing))"
  printf '%-44s %10s %10s %8s  %s\n' "" "Quillsync" "other" "ratio" "goal"
  printf '%-44s %9ss %9ss %8s  %s\n' "first check, nothing cached / sha256sum" "$(iget first_check_s)" "$sums" \
    "$(ratio "$(iget first_check_s)" "$sums")" "<= 1.2"
  printf '%-44s %9ss %9ss %8s  %s\n' "  CNG SHA-256, one thread / sha256sum" "$(iget cng_sha256_one_thread_s)" "$sums" \
    "$(ratio "$(iget cng_sha256_one_thread_s)" "$sums")" ""
  printf '%-44s %9ss %9ss %8s  %s\n' "repeat check / check by names alone" "$(iget repeat_check_s)" "$(iget name_check_s)" \
    "$(ratio "$(iget repeat_check_s)" "$(iget name_check_s)")" "<= 1.1"
  printf '%-44s %9ss %9ss %8s  %s\n' "sequential run, hashes / none" "$(iget run_sequential_hashed_s)" \
    "$(iget run_sequential_plain_s)" "$(ratio "$(iget run_sequential_hashed_s)" "$(iget run_sequential_plain_s)")" "<= 1.03"
  printf '%-44s %9ss %9ss %8s  %s\n' "turbo run, hashes / none" "$(iget run_turbo_hashed_s)" \
    "$(iget run_turbo_plain_s)" "$(ratio "$(iget run_turbo_hashed_s)" "$(iget run_turbo_plain_s)")" "<= 1.03"
  printf '%-44s %7s ms %21s  %s\n' "longest unanswered (first check)" "$(iget check_ui_worst_ms)" "" "<= 100 ms"
  echo "  UI pings: $(iget check_ui_pings), over 100 ms: $(iget check_ui_over_100ms); runs with hashes: $(iget run_hashed_report), exact $(iget run_hashed_exact)"
}
skipped() { [[ ",${QS_BENCH_SKIP:-}," == *",$1,"* ]]; }
# The rows of the goal table, printed together at the end: name, figure, goal (<= limit), unit.
goal_rows=()
goal() { goal_rows+=("$1|$2|$3|${4:-}"); }
print_goals() {
  echo
  echo "Goals (one run; the machine may be shared, so compare ratios taken side by side)"
  printf '%-52s %10s %10s  %s\n' "row" "figure" "goal" "met"
  local row name figure limit unit met
  for row in "${goal_rows[@]}"; do
    IFS='|' read -r name figure limit unit <<<"$row"
    met=$(python3 -c "import sys
try: print('yes' if float(sys.argv[1]) <= float(sys.argv[2]) else 'no')
except ValueError: print('?')" "$figure" "$limit")
    printf '%-52s %10s %10s  %s\n' "$name" "$figure$unit" "<= $limit$unit" "$met"
  done
}
# The program's runs (sequential and turbo) over one manifest against the host as it is now.
program_runs() {
  env LC_ALL=ru_RU.UTF-8 wine "$bench_bin/sync_bench.exe" "$(win "$dist")" "$(win "$work")" \
    "$(win "$bench_bin/ui_probe.exe")" runs "$1" | tr -d '\r'
}
# Two hosts, each limited to the same rate in all, against one of them alone: the line's files
# in turbo mode, the second host (the same files on the next port) named as a mirror in the
# manifest. Leaves the host stopped.
two_host_rows() {
  local mirror_rate_kbps=3000 list files bytes one_turbo one_exact two_turbo two_exact
  list="$QS_BUILD/bench-line.list"
  python3 "$root/bench/make_bench_pack.py" --list-line "$dist" >"$list"
  files=$(wc -l <"$list")
  bytes=$(while read -r n; do stat -c %s "$dist/mods3/$n"; done <"$list" | awk '{s+=$1} END {print s}')
  stop_host
  start_host --delay-ms 40 --rate-kbps "$mirror_rate_kbps"
  out=$(program_runs Update.line)
  one_turbo=$(get turbo_s) one_exact=$(get turbo_exact)
  { cat "$dist/Update.line"; printf '[mirrors]\r\nCount=1\r\nurl1=http://127.0.0.1:%s/dist\r\n' "$((port + 1))"; } \
    >"$dist/Update.mirrors"
  python3 "$root/tools/disthost.py" "$host_root" --port "$((port + 1))" --delay-ms 40 --rate-kbps "$mirror_rate_kbps" \
    >"$QS_BUILD/bench-mirror.log" 2>&1 &
  mirror_pid=$!
  for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$((port + 1))/" && break; sleep 0.1; done
  out=$(program_runs Update.mirrors)
  kill "$mirror_pid" 2>/dev/null || true
  wait "$mirror_pid" 2>/dev/null || true
  mirror_pid=""
  stop_host
  two_turbo=$(get turbo_s) two_exact=$(get turbo_exact)
  echo
  echo "Two hosts: $files files, $((bytes / 1048576)) MB; each host $mirror_rate_kbps kB/s in all, 40 ms per response"
  printf '%-30s %10s %10s %9s  %s\n' "" "two hosts" "one host" "ratio" "goal"
  printf '%-30s %9ss %9ss %9s  %s\n' "turbo, two hosts / one" "$two_turbo" "$one_turbo" "$(ratio "$two_turbo" "$one_turbo")" "<= 0.60"
  echo "  exact files: two hosts $two_exact/$files, one host $one_exact/$files"
  goal "turbo, two hosts each limited to R / one host" "$(ratio "$two_turbo" "$one_turbo")" 0.6
}
# The status log at size, in a process of its own (so that its peak memory is the checks'):
# checks of manifests whose every entry is missing, 100 and 10,000 entries by turns three times
# and 100,000 once, in one program run; then turbo runs over the pack with the window shown and
# hidden by turns (twice each, the faster of each kind), the UI probe pinging the shown runs.
status_log_rows() {
  log_out=$(env LC_ALL=ru_RU.UTF-8 wine "$bench_bin/sync_bench.exe" --status-log "$(win "$dist")" "$(win "$work-log")" \
    "$(win "$bench_bin/ui_probe.exe")" | tr -d '\r')
  lget() { sed -n "s/^$1=//p" <<<"$log_out" | head -1; }
  echo "Status log at size ($(lget log_lines) lines at the end of the checks)"
  printf '%-44s %9ss %21s  %s\n' "check, 100 entries, all missing" "$(lget log_check100_missing_s)" "" ""
  printf '%-44s %9ss %21s  %s\n' "check, 10,000 entries, all missing" "$(lget log_check10k_missing_s)" "" "<= 0.15 s"
  printf '%-44s %10s %21s  %s\n' "  10,000 / 100 entries" "$(lget log_check10k_to_100_ratio)" "" "<= 3"
  printf '%-44s %9ss %21s  %s\n' "check, 100,000 entries, all missing" "$(lget log_check100k_missing_s)" "" "<= 1.5 s"
  printf '%-44s %8s MB %21s  %s\n' "  peak working set (that process)" "$(lget log_peak_working_set_mb)" "" "<= 64 MB"
  printf '%-44s %8s MB %21s\n' "  peak private bytes (that process)" "$(lget log_peak_private_mb)" ""
  printf '%-44s %7s ms %21s\n' "  one paint of the log view" "$(lget log_paint_ms)" ""
  printf '%-44s %7s us %21s\n' "  one line appended (paints included)" "$(lget log_append_us)" ""
  printf '%-44s %9ss %9ss %8s  %s\n' "turbo, window shown / hidden" "$(lget log_turbo_shown_s)" "$(lget log_turbo_hidden_s)" "$(lget log_turbo_shown_to_hidden_ratio)" "<= 1.10"
  printf '%-44s %7s ms %21s  %s\n' "  longest unanswered (shown turbo runs)" "$(lget log_turbo_worst_unanswered_ms)" "" "<= 30 ms"
  printf '%-44s %9s/s %21s  %s\n' "  frames drawn (shown turbo runs)" "$(lget log_turbo_frames_per_s)" "" "<= ~30/s"
  sed -n 's/^log_turbo_round/  round /p' <<<"$log_out"
  goal "turbo shown / hidden" "$(lget log_turbo_shown_to_hidden_ratio)" 1.1
  goal "100,000-entry check, peak working set" "$(lget log_peak_working_set_mb)" 64 " MB"
}
if [ "${QS_BENCH_ONLY:-}" = log ]; then
  status_log_rows
  print_goals
  exit 0
fi
if [ "${QS_BENCH_ONLY:-}" = mirrors ]; then
  now() { date +%s.%N; }
  get() { sed -n "s/^$1=//p" <<<"$out" | head -1; }
  ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
  two_host_rows
  exit 0
fi
if [ "${QS_BENCH_ONLY:-}" = integrity ]; then
  now() { date +%s.%N; }
  elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
  ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
  integrity_rows
  exit 0
fi

# curl over the same files: one process, one after another, then five at a time.
curl_dir="$QS_BUILD/bench-curl"
config="$QS_BUILD/bench-curl.cfg"
: >"$config"
while read -r name; do
  printf 'url = "http://127.0.0.1:%s/dist/mods3/%s"\noutput = "%s/%s"\n' "$port" "$name" "$curl_dir" "$name" >>"$config"
done < <(python3 "$root/bench/make_bench_pack.py" --list "$dist")
now() { date +%s.%N; }
elapsed() { python3 -c "import sys; print('%.3f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }
rm -rf "$curl_dir"; mkdir -p "$curl_dir"
t0=$(now); curl -s -f -K "$config"; t1=$(now)
curl_seq=$(elapsed "$t0" "$t1")
rm -rf "$curl_dir"; mkdir -p "$curl_dir"
t0=$(now); curl -s -f --parallel --parallel-max 5 -K "$config"; t1=$(now)
curl_par=$(elapsed "$t0" "$t1")
rm -rf "$curl_dir"

out=$(env LC_ALL=ru_RU.UTF-8 wine "$bench_bin/sync_bench.exe" "$(win "$dist")" "$(win "$work")" \
  "$(win "$bench_bin/ui_probe.exe")" | tr -d '\r')
get() { sed -n "s/^$1=//p" <<<"$out" | head -1; }
seq_s=$(get sequential_s); turbo_s=$(get turbo_s)
ratio() { python3 -c "import sys; print('%.2f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

pack_mb=$(du -sm "$dist/mods3" | cut -f1)
echo "Pack: $(get entries) files, ${pack_mb} MB; host delay 30 ms per request"
echo "  $(get sequential_report)"
echo "  $(get turbo_report)"
printf '%-44s %10s %10s %8s  %s\n' "" "Quillsync" "curl" "ratio" "goal"
printf '%-44s %9ss %9ss %8s  %s\n' "sequential (one after another)" "$seq_s" "$curl_seq" "$(ratio "$seq_s" "$curl_seq")" "<= 1.10"
printf '%-44s %9ss %9ss %8s  %s\n' "turbo / curl --parallel --parallel-max 5" "$turbo_s" "$curl_par" "$(ratio "$turbo_s" "$curl_par")" "<= 1.20"
printf '%-44s %9ss %21s\n' "  turbo, first worker start to last end" "$(get turbo_transfer_s)" ""
printf '%-44s %9ss %9ss %8s  %s\n' "  transport alone, one after another" "$(get download_alone_sequential_s)" "$curl_seq" "$(ratio "$(get download_alone_sequential_s)" "$curl_seq")" "<= 1.05"
printf '%-44s %9ss %9ss %8s  %s\n' "  transport alone, five threads" "$(get download_alone_five_threads_s)" "$curl_par" "$(ratio "$(get download_alone_five_threads_s)" "$curl_par")" "<= 1.05"
printf '%-44s %9ss %21s\n' "  window grow + shrink (in both runs)" "$(get layout_animations_s)" ""
printf '%-44s %9ss %21s  %s\n' "check, 10,000 entries, all present" "$(get check10k_present_s)" "" "< 0.5 s"
printf '%-44s %9ss %21s  %s\n' "check, 10,000 entries, all missing" "$(get check10k_missing_s)" "" "< 0.5 s"
printf '%-44s %8s MB %21s  %s\n' "peak working set (whole process)" "$(get peak_working_set_mb)" "" "< 64 MB"
printf '%-44s %8s MB %21s\n' "peak private bytes" "$(get peak_private_mb)" ""
printf '%-44s %7s ms %21s  %s\n' "UI thread, longest unanswered (turbo run)" "$(get ui_worst_ms)" "" "<= 100 ms"
echo "  UI pings: $(get ui_pings), mean $(get ui_mean_ms) ms, over 100 ms: $(get ui_over_100ms), timeouts: $(get ui_timeouts)"
goal "turbo / curl --parallel-max 5, loopback pack" "$(ratio "$turbo_s" "$curl_par")" 1.2
goal "sequential / curl" "$(ratio "$seq_s" "$curl_seq")" 1.1
goal "transport alone, sequential / curl" "$(ratio "$(get download_alone_sequential_s)" "$curl_seq")" 1.05

status_log_rows
echo
skipped integrity || integrity_rows

# ---------------------------------------------------------------------------------------------
# curl over the files of a list (a file of names): seconds, then how many arrived exact.
curl_runs() {
  local list=$1; shift
  : >"$config"
  while read -r name; do
    printf 'url = "http://127.0.0.1:%s/dist/mods3/%s"\noutput = "%s/%s"\n' "$port" "$name" "$curl_dir" "$name" >>"$config"
  done <"$list"
  rm -rf "$curl_dir"; mkdir -p "$curl_dir"
  local t0 t1 exact=0
  t0=$(now); curl -s -f "$@" -K "$config" || true; t1=$(now)
  while read -r name; do cmp -s "$dist/mods3/$name" "$curl_dir/$name" && exact=$((exact + 1)); done <"$list"
  echo "$(elapsed "$t0" "$t1") $exact"
  rm -rf "$curl_dir"
}

# A realistic line: 120 ms at each new connection, 40 ms before each response, 50 Mbit/s in all.
stop_host
start_host --connect-delay-ms 120 --delay-ms 40 --rate-kbps 6250
line_list="$QS_BUILD/bench-line.list"
python3 "$root/bench/make_bench_pack.py" --list-line "$dist" >"$line_list"
line_files=$(wc -l <"$line_list")
line_bytes=$(while read -r n; do stat -c %s "$dist/mods3/$n"; done <"$line_list" | awk '{s+=$1} END {print s}')
out=$(program_runs Update.line)
read -r c_seq c_seq_exact < <(curl_runs "$line_list")
read -r c_par c_par_exact < <(curl_runs "$line_list" --parallel --parallel-max 5)
limit() { python3 -c "import sys; b,f,k=map(float,sys.argv[1:]); print('%.3f' % (b/6.25e6 + f*0.040/k + 0.120))" "$line_bytes" "$line_files" "$1"; }
lim_seq=$(limit 1); lim_par=$(limit 5)
echo
echo "Realistic line: $line_files files, $((line_bytes / 1048576)) MB; 120 ms per connection, 40 ms per response, 50 Mbit/s"
printf '%-30s %10s %10s %10s %9s %9s  %s\n' "" "Quillsync" "limit" "curl" "÷ limit" "÷ curl" "goal"
printf '%-30s %9ss %9ss %9ss %9s %9s  %s\n' "sequential" "$(get sequential_s)" "$lim_seq" "$c_seq" \
  "$(ratio "$(get sequential_s)" "$lim_seq")" "$(ratio "$(get sequential_s)" "$c_seq")" "<= 1.05 x curl"
printf '%-30s %9ss %9ss %9ss %9s %9s  %s\n' "turbo / curl --parallel 5" "$(get turbo_s)" "$lim_par" "$c_par" \
  "$(ratio "$(get turbo_s)" "$lim_par")" "$(ratio "$(get turbo_s)" "$c_par")" "<= 1.05 x limit"
echo "  exact files: Quillsync $(get sequential_exact)/$line_files and $(get turbo_exact)/$line_files, curl $c_seq_exact/$line_files and $c_par_exact/$line_files"
line_turbo_to_limit=$(ratio "$(get turbo_s)" "$lim_par")
line_seq_to_curl=$(ratio "$(get sequential_s)" "$c_seq")

two_host_rows
stop_host
start_host --connect-delay-ms 120 --delay-ms 40 --rate-kbps 6250

# aria2 (Debian's aria2c) over the same files, resuming what it has (-c): one file at a time or
# five at once; prints "seconds exact-count".
aria2_runs() {  # list file, then aria2c's options
  local list=$1; shift
  local input="$QS_BUILD/bench-aria2.input" t0 t1 exact=0
  rm -rf "$curl_dir"; mkdir -p "$curl_dir"
  : >"$input"
  while read -r name; do
    printf 'http://127.0.0.1:%s/dist/mods3/%s\n  dir=%s\n  out=%s\n' "$port" "$name" "$curl_dir" "$name" >>"$input"
  done <"$list"
  t0=$(now); aria2c -q -c --auto-file-renaming=false "$@" -i "$input" >/dev/null 2>&1 || true; t1=$(now)
  while read -r name; do cmp -s "$dist/mods3/$name" "$curl_dir/$name" && exact=$((exact + 1)); done <"$list"
  echo "$(elapsed "$t0" "$t1") $exact"
  rm -rf "$curl_dir"
}
if ! command -v aria2c >/dev/null 2>&1; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  ($SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq aria2) >/dev/null 2>&1 || true
fi

# A host that resets responses only: every response reset at a random point with probability 0.2
# (seeded), nothing else; the program's runs against its runs on the clean host above.
clean_seq=$seq_s clean_turbo=$turbo_s
stop_host
start_host --delay-ms 30 --flaky 0.2 --seed 7
run_list="$QS_BUILD/bench-run.list"
python3 "$root/bench/make_bench_pack.py" --list "$dist" >"$run_list"
run_files=$(wc -l <"$run_list")
out=$(program_runs Update.run)
echo
echo "Resets only: $run_files files; each response reset with probability 0.2"
printf '%-30s %10s %8s %12s %10s %8s  %s\n' "" "Quillsync" "retries" "exact" "clean" "ratio" "goal"
printf '%-30s %9ss %8s %12s %9ss %8s  %s\n' "sequential" "$(get sequential_s)" "$(get sequential_retries)" \
  "$(get sequential_exact)/$run_files" "$clean_seq" "$(ratio "$(get sequential_s)" "$clean_seq")" "all exact, <= 1.4 x clean"
printf '%-30s %9ss %8s %12s %9ss %8s  %s\n' "turbo" "$(get turbo_s)" "$(get turbo_retries)" \
  "$(get turbo_exact)/$run_files" "$clean_turbo" "$(ratio "$(get turbo_s)" "$clean_turbo")" "all exact, <= 1.5 x clean"
goal "resets only (p = 0.2), sequential / clean" "$(ratio "$(get sequential_s)" "$clean_seq")" 1.4
goal "resets only, turbo / clean" "$(ratio "$(get turbo_s)" "$clean_turbo")" 1.5
goal "realistic line, turbo / limit" "$line_turbo_to_limit" 1.05
goal "realistic line, sequential / curl" "$line_seq_to_curl" 1.05
if skipped flaky; then
  print_goals
  exit 0
fi

# A flaky host: every response reset at a random point with probability 0.2 (seeded), and one
# 503 with Retry-After: 2 per 10 files.
stop_host
start_host --delay-ms 30 --flaky 0.2 --seed 7 --retry-after-every 10
run_list="$QS_BUILD/bench-run.list"
python3 "$root/bench/make_bench_pack.py" --list "$dist" >"$run_list"
run_files=$(wc -l <"$run_list")
out=$(program_runs Update.run)
read -r c_seq c_seq_exact < <(curl_runs "$run_list" --retry 3)
read -r c_par c_par_exact < <(curl_runs "$run_list" --retry 3 --parallel --parallel-max 5)
echo
echo "Flaky host: $run_files files; each response reset with probability 0.2, a 503 (Retry-After: 2) per 10 files"
printf '%-30s %10s %8s %12s %10s %12s  %s\n' "" "Quillsync" "retries" "exact" "curl" "curl exact" "goal"
printf '%-30s %9ss %8s %12s %9ss %12s  %s\n' "sequential / curl --retry 3" "$(get sequential_s)" "$(get sequential_retries)" \
  "$(get sequential_exact)/$run_files" "$c_seq" "$c_seq_exact/$run_files" "all exact after one run"
printf '%-30s %9ss %8s %12s %9ss %12s  %s\n' "turbo / curl --parallel 5" "$(get turbo_s)" "$(get turbo_retries)" \
  "$(get turbo_exact)/$run_files" "$c_par" "$c_par_exact/$run_files" "all exact after one run"
if command -v aria2c >/dev/null 2>&1; then
  read -r a_seq a_seq_exact < <(aria2_runs "$run_list" -j1)
  read -r a_par a_par_exact < <(aria2_runs "$run_list" -j5)
  echo "  aria2c -c -j1: ${a_seq} s, exact ${a_seq_exact}/$run_files; aria2c -c -j5: ${a_par} s, exact ${a_par_exact}/$run_files"
fi
print_goals
