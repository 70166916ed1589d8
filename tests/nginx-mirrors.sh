#!/usr/bin/env bash
# Starts or stops two instances of Debian's nginx that serve the folders mirror1 and mirror2 of
# the local host's root as mirrors, on the ports given, each with a private configuration below
# the root (never as a service). nginx-light is installed when no nginx is there; the start never
# fails the test run: a test that needs the mirrors reports that they do not answer.
set -u
cmd=$1 root=$2 port1=$3 port2=$4
nginx=$(command -v nginx || echo /usr/sbin/nginx)
case "$cmd" in
  start)
    if [ ! -x "$nginx" ]; then
      SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
      # No service is started by the package's installation where the machine's policy forbids it;
      # these instances are the test run's own either way.
      DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nginx-light >/dev/null 2>&1 ||
        { $SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq nginx-light >/dev/null 2>&1; }
      nginx=$(command -v nginx || echo /usr/sbin/nginx)
    fi
    [ -x "$nginx" ] || { echo "nginx could not be installed" >&2; exit 0; }
    n=0
    for port in "$port1" "$port2"; do
      n=$((n + 1))
      dir="$root.nginx$n"
      mkdir -p "$dir/tmp" "$root/mirror$n"
      [ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null && sleep 0.2
      cat >"$dir/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
user $(id -un);
events { worker_connections 64; }
http {
  access_log $dir/access.log;
  client_body_temp_path $dir/tmp;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $root/mirror$n;
    location / { }
  }
}
CONF
      "$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log" 2>>"$dir/error.log" ||
        { echo "nginx on port $port did not start" >&2; cat "$dir/error.log" >&2; continue; }
      for _ in $(seq 1 50); do
        curl -s -o /dev/null "http://127.0.0.1:$port/" && break
        sleep 0.1
      done
    done
    exit 0 ;;
  stop)
    for n in 1 2; do
      pidfile="$root.nginx$n/nginx.pid"
      [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
      rm -f "$pidfile"
    done
    exit 0 ;;
esac
