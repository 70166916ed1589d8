#!/usr/bin/env bash
# The publisher tool's benchmark (a program that prints figures, not a test), Linux build:
#   scan of the 312 MB bench pack        against sha256sum of the same files, same run
#   verify-remote of the pack (local host) against curl fetching the same files five at a time
#   verify-remote of the pack served by Debian's nginx against curl, the same way
# Each is run three times by turns after one warm-up; the best of each is compared. nginx (installed
# from Debian when missing) runs on its own port with a configuration of its own in the work
# folder, never as a service.
#   QS_BUILD=build-bench [QS_NGINX_PORT=47992] bash bench/publisher_bench.sh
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
# The processor time (user + system, all threads) of one run of a command, in seconds.
cpu_of() {
  python3 -c "import resource, subprocess, sys
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
r = resource.getrusage(resource.RUSAGE_CHILDREN)
print('%.2f' % (r.ru_utime + r.ru_stime))" "$@"
}

echo "Publisher benchmark: $(ls "$dist/mods3" | wc -l) files, $(du -sm "$dist/mods3" | cut -f1) MB, $(nproc) cores"

# scan against sha256sum (file contents in the page cache for both, after the warm-up)
sha256sum "$dist"/mods3/* >/dev/null
scan_times=() sum_times=()
for _ in 1 2 3; do
  rm -f "$work/Update"
  t0=$(now); "$tool" scan "$dist" --out "$work/Update" --quiet >/dev/null; t1=$(now)
  scan_times+=("$(elapsed "$t0" "$t1")")
  t0=$(now); sha256sum "$dist"/mods3/* >/dev/null; t1=$(now)
  sum_times+=("$(elapsed "$t0" "$t1")")
done
scan=$(best "${scan_times[@]}") sum=$(best "${sum_times[@]}")

# verify-remote against curl, five at a time, from the local host
"$tool" scan "$dist" --out "$dist/Update" --quiet --serial 1 >/dev/null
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
# verify-remote and curl by turns against one host: three runs each after a warm-up; the times in
# verify_times and curl_times.
race() {  # url, curl configuration
  "$tool" verify-remote "$1" --quiet --unsigned >/dev/null
  verify_times=() curl_times=()
  for _ in 1 2 3; do
    t0=$(now); "$tool" verify-remote "$1" --quiet --unsigned >/dev/null; t1=$(now)
    verify_times+=("$(elapsed "$t0" "$t1")")
    t0=$(now); curl -s --no-progress-meter -H 'Cache-Control: no-cache' --parallel --parallel-max 5 -K "$2"; t1=$(now)
    curl_times+=("$(elapsed "$t0" "$t1")")
  done
}
race "$url" "$work/curl.cfg"
verify=$(best "${verify_times[@]}") curl=$(best "${curl_times[@]}")
verify_all="${verify_times[*]}" curl_all="${curl_times[*]}"

# The same against Debian's nginx, on a port and with a configuration of its own.
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || {
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nginx-light >/dev/null
}
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
nginx_port=${QS_NGINX_PORT:-47992}
ngx="$work/nginx"
rm -rf "$ngx"
mkdir -p "$ngx/tmp"
user_line=""
[ "$(id -u)" -eq 0 ] && user_line="user root;"
cat >"$ngx/nginx.conf" <<CONF
$user_line
worker_processes 1;
daemon off;
pid $ngx/nginx.pid;
error_log $ngx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path $ngx/tmp/body;
  proxy_temp_path $ngx/tmp/proxy;
  fastcgi_temp_path $ngx/tmp/fastcgi;
  uwsgi_temp_path $ngx/tmp/uwsgi;
  scgi_temp_path $ngx/tmp/scgi;
  default_type application/octet-stream;
  server { listen 127.0.0.1:$nginx_port; root $work/root; }
}
CONF
"$nginx_bin" -p "$ngx" -c "$ngx/nginx.conf" -e "$ngx/error.log" &
nginx_pid=$!
trap 'kill $host 2>/dev/null || true; kill $nginx_pid 2>/dev/null || true' EXIT
nginx_url="http://127.0.0.1:$nginx_port/dist"
for _ in $(seq 1 100); do curl -s -o /dev/null "$nginx_url/Update" && break; sleep 0.1; done
sed "s#$url#$nginx_url#" "$work/curl.cfg" >"$work/curl-nginx.cfg"
race "$nginx_url" "$work/curl-nginx.cfg"
nginx_verify=$(best "${verify_times[@]}") nginx_curl=$(best "${curl_times[@]}")
# What each costs the processor: verify-remote receives what curl receives and hashes every byte.
nginx_verify_cpu=$(cpu_of "$tool" verify-remote "$nginx_url" --quiet --unsigned)
nginx_curl_cpu=$(cpu_of curl -s --no-progress-meter -H 'Cache-Control: no-cache' --parallel --parallel-max 5 \
  -K "$work/curl-nginx.cfg")

printf '\n%-52s %10s %10s %7s %8s\n' "" "tool" "reference" "ratio" "goal"
printf '%-52s %9ss %9ss %7s %8s\n' "scan / sha256sum of the same files" "$(seconds "$scan")" "$(seconds "$sum")" \
  "$(ratio "$scan" "$sum")" "<= 1.2"
printf '%-52s %9ss %9ss %7s %8s\n' "verify-remote / curl --parallel-max 5, same files" "$(seconds "$verify")" \
  "$(seconds "$curl")" "$(ratio "$verify" "$curl")" "<= 1.3"
printf '%-52s %9ss %9ss %7s %8s\n' "verify-remote / curl --parallel-max 5, nginx" "$(seconds "$nginx_verify")" \
  "$(seconds "$nginx_curl")" "$(ratio "$nginx_verify" "$nginx_curl")" "<= 1.1"
echo "(best of three each; all runs: scan ${scan_times[*]}; sha256sum ${sum_times[*]}; verify-remote $verify_all;" \
  "curl $curl_all; against nginx: verify-remote ${verify_times[*]}; curl ${curl_times[*]})"
echo "(processor time of one more run each against nginx, user + system, all threads: verify-remote" \
  "${nginx_verify_cpu}s, curl ${nginx_curl_cpu}s; $(nproc) cores)"
