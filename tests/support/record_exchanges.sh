#!/usr/bin/env bash
# Records real HTTP exchanges (curl and wget against nginx) between two network namespaces into a
# capture file: the "desktop" 198.51.100.2 fetches from the "server" 198.51.100.1.
#   record_exchanges.sh OUT.pcap
# Needs root, nginx, tcpdump, curl, wget and iproute2. Cleans up after itself, also on failure.
set -euo pipefail
out=$(realpath -m "$1")
tag=cv$$
srv=${tag}s dsk=${tag}d
work=$(mktemp -d)
nginx_pid= dump_pid=

cleanup() {
    [ -n "$dump_pid" ] && kill "$dump_pid" 2>/dev/null && wait "$dump_pid" 2>/dev/null || true
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
    ip netns del "$srv" 2>/dev/null || true
    ip netns del "$dsk" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$srv"
ip netns add "$dsk"
ip link add "${tag}a" type veth peer name "${tag}b"
ip link set "${tag}a" netns "$srv"
ip link set "${tag}b" netns "$dsk"
ip -n "$srv" addr add 198.51.100.1/24 dev "${tag}a"
ip -n "$dsk" addr add 198.51.100.2/24 dev "${tag}b"
for ns in "$srv" "$dsk"; do ip -n "$ns" link set lo up; done
ip -n "$srv" link set "${tag}a" up
ip -n "$dsk" link set "${tag}b" up
# Full-size segments as on a real link (no offloading into giant frames).
ip netns exec "$dsk" ethtool -K "${tag}b" tso off gso off gro off >/dev/null 2>&1 || true
ip netns exec "$srv" ethtool -K "${tag}a" tso off gso off gro off >/dev/null 2>&1 || true

mkdir -p "$work/www/media" "$work/www/dl" "$work/logs"
head -c 51200 /dev/urandom >"$work/www/media/clip.mp4"
head -c 40960 /dev/urandom >"$work/www/media/song.mp3"
head -c 2048 /dev/urandom >"$work/www/media/tiny.mp4"
cp "$work/www/media/clip.mp4" "$work/www/media/CLIP.mp4"
head -c 20480 /dev/urandom >"$work/www/media/movie.webm"
head -c 20480 /dev/urandom >"$work/www/dl/setup.exe"
printf '<html><body><video src="/media/clip.mp4"></video></body></html>\n' >"$work/www/index.html"
chmod -R a+rX "$work"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 64; }
http {
    access_log $work/logs/access.log;
    types { text/html html; video/mp4 mp4; audio/mpeg mp3; video/webm webm; }
    default_type application/octet-stream;
    server {
        listen 198.51.100.1:80;
        listen 198.51.100.1:8080;
        root $work/www;
        location /dl/ { default_type video/mp4; types { } }
    }
}
CONF
ip netns exec "$srv" nginx -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do ip netns exec "$dsk" curl -s -o /dev/null http://198.51.100.1/ && break; sleep 0.1; done

ip netns exec "$dsk" tcpdump -i "${tag}b" -s 0 -U -w "$out" tcp 2>/dev/null &
dump_pid=$!
sleep 1
in_dsk() { ip netns exec "$dsk" "$@"; }
base=http://198.51.100.1
in_dsk curl -s -o /dev/null "$base/index.html"
in_dsk curl -s -o /dev/null "$base/media/clip.mp4"
in_dsk wget -q -O /dev/null "$base/media/song.mp3"
# Two requests on one kept-alive connection.
in_dsk curl -s -o /dev/null -o /dev/null "$base/media/movie.webm" "$base/media/tiny.mp4"
in_dsk wget -q -O /dev/null "$base/dl/setup.exe"
in_dsk curl -s -o /dev/null "$base:8080/media/clip.mp4?start=0"
in_dsk curl -s -o /dev/null "$base/media/missing.mp4"
# The same media again, in other letter case.
in_dsk curl -s -o /dev/null "$base/media/CLIP.mp4"
sleep 1
