#!/usr/bin/env bash
# Runs a Windows test program under Wine while the publisher tool's local host (serve, its Linux
# build) answers on the program's own host address in place of the test host: the test host is
# stopped for the time (the tests run this way run alone) and started again afterwards. The served
# folder is handed to the test as QS_SERVE_ROOT; serve's log lies beside it (QS_SERVE_ROOT.log).
# Usage: with-serve.sh LINUX_TOOL HOST_ROOT PORT program [arguments...]
set -u
tool=$1 host_root=$2 port=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
export WINEDEBUG="${WINEDEBUG:--all}"
for arg in "$@"; do
  # Listing the tests needs no host.
  [ "$arg" = --gtest_list_tests ] && exec env LC_ALL=ru_RU.UTF-8 wine "$@"
done
[ -x "$tool" ] || { echo "the Linux build of the publisher tool is missing: $tool (scripts/build-publisher.sh)" >&2; exit 1; }
serve_root="$host_root-serve"
rm -rf "$serve_root" "$serve_root.log"
mkdir -p "$serve_root"
was_running=0
if [ -f "$host_root.pid" ] && kill -0 "$(cat "$host_root.pid")" 2>/dev/null; then
  was_running=1
  bash "$here/../disthost-ctl.sh" stop "$host_root" "$port"
fi
for _ in $(seq 1 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" || break; sleep 0.1; done
"$tool" serve "$serve_root" --port "$port" >"$serve_root.out" 2>"$serve_root.log" </dev/null &
serve_pid=$!
for _ in $(seq 1 100); do grep -q '^Serving ' "$serve_root.out" 2>/dev/null && break; sleep 0.1; done
w=${serve_root//\//\\}
QS_SERVE_ROOT="Z:$w" env LC_ALL=ru_RU.UTF-8 wine "$@"
code=$?
kill "$serve_pid" 2>/dev/null
wait "$serve_pid" 2>/dev/null
[ "$was_running" = 1 ] && bash "$here/../disthost-ctl.sh" start "$host_root" "$port"
exit $code
