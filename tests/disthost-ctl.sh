#!/usr/bin/env bash
# Starts or stops the local distribution host for a test run.
set -u
cmd=$1 root=$2 port=$3
here=$(cd "$(dirname "$0")" && pwd)
pidfile="$root.pid"
case "$cmd" in
  start)
    mkdir -p "$root"
    # Two nginx instances beside it stand in for mirrors (the next two ports).
    "$here/nginx-mirrors.sh" start "$root" $((port + 1)) $((port + 2))
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then exit 0; fi
    setsid python3 "$here/../tools/disthost.py" "$root" --port "$port" >"$root.log" 2>&1 < /dev/null &
    echo $! >"$pidfile"
    for _ in $(seq 1 100); do
      curl -s -o /dev/null "http://127.0.0.1:$port/" && exit 0
      sleep 0.1
    done
    echo "the distribution host did not start" >&2; cat "$root.log" >&2; exit 1 ;;
  stop)
    "$here/nginx-mirrors.sh" stop "$root" $((port + 1)) $((port + 2))
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
    rm -f "$pidfile"; exit 0 ;;
esac
