#!/usr/bin/env bash
# A burst: N players fetch N different media of SIZE bytes at once, unthrottled, across a veth
# pair, while `corvela-cli watch --download-all` captures on the desktop's end and downloads every
# media it detects. Per run: media detected, downloads byte-exact, the kernel drops watch's log
# reports, the players' wall time, the time until every download was complete, and watch's CPU.
# With tcpdump as the capture instead, the drops it reports on the same burst.
#   bench/burst_bench.sh [RUNS] [N] [SIZE]     (as root; build first: scripts/build)
# Everything it makes (namespaces, nginx, the files) is removed on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cli=$here/../build/bin/corvela-cli
runs=${1:-3}
count=${2:-100}
size=${3:-5000000}
tag=bb$$
work=$(mktemp -d /tmp/burst_bench.XXXXXX)
nginx_pid=
cleanup() {
    [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null
    ip netns del "${tag}s" 2>/dev/null || true
    ip netns del "${tag}c" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/m"
for i in $(seq "$count"); do head -c "$size" /dev/urandom >"$work/www/m/$i.mp4"; done
ip netns add "${tag}s"
ip netns add "${tag}c"
ip link add "${tag}a" netns "${tag}s" type veth peer name "${tag}b" netns "${tag}c"
ip -n "${tag}s" addr add 198.51.100.1/24 dev "${tag}a"
ip -n "${tag}c" addr add 198.51.100.2/24 dev "${tag}b"
for ns in "${tag}s" "${tag}c"; do ip -n "$ns" link set lo up; done
ip -n "${tag}s" link set "${tag}a" up
ip -n "${tag}c" link set "${tag}b" up
ip -n "${tag}c" route add default via 198.51.100.1
# Frames as a real link carries them, not offloaded giants.
ip netns exec "${tag}s" ethtool -K "${tag}a" tso off gso off gro off >/dev/null 2>&1 || true
ip netns exec "${tag}c" ethtool -K "${tag}b" tso off gso off gro off >/dev/null 2>&1 || true
cat >"$work/nginx.conf" <<CONF
worker_processes 2; worker_rlimit_nofile 16384; daemon off; user root; pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 8192; }
http { access_log off; sendfile on; types { video/mp4 mp4; }
  server { listen 198.51.100.1:80; root $work/www; } }
CONF
ip netns exec "${tag}s" nginx -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do ip netns exec "${tag}c" curl -s -o /dev/null http://198.51.100.1/m/1.mp4 && break; sleep 0.1; done

burst() {
    ip netns exec "${tag}c" bash -c "for i in \$(seq $count); do curl -s -o /dev/null http://198.51.100.1/m/\$i.mp4 & done; wait"
}

echo "run tool detected exact kernel_drops burst_s all_done_s cpu_s"
for run in $(seq "$runs"); do
    home=$work/home$run
    mkdir -p "$home"
    HOME=$home XDG_DATA_HOME=$home XDG_CONFIG_HOME=$home ip netns exec "${tag}c" \
        bash -c "ulimit -n 16384 && exec $cli watch --adapter ${tag}b --download-all --dest $home/dl --settings $home/s.ini" \
        >"$home/watch.out" 2>"$home/watch.log" &
    watch=$!
    for _ in $(seq 100); do grep -q "Status: connected" "$home/watch.log" && break; sleep 0.1; done
    t0=$(date +%s.%N)
    burst
    t1=$(date +%s.%N)
    for _ in $(seq 3000); do
        [ "$(ls "$home/Corvela/completed" 2>/dev/null | wc -l)" -ge "$count" ] && break
        sleep 0.1
    done
    t2=$(date +%s.%N)
    cpu=$(awk '{print ($14+$15)/100}' "/proc/$watch/stat")
    kill -INT "$watch"
    wait "$watch" || true
    detected=$(grep -c "Media detected" "$home/watch.log" || true)
    exact=0
    for i in $(seq "$count"); do cmp -s "$home/dl/$i.mp4" "$work/www/m/$i.mp4" && exact=$((exact + 1)); done
    drops=$(sed -n 's/^Capture: [0-9]* frames received, \([0-9]*\) dropped by the kernel.*/\1/p' "$home/watch.log")
    echo "$run corvela $detected $exact ${drops:-?} $(echo "$t1 - $t0" | bc) $(echo "$t2 - $t0" | bc) $cpu"
    rm -rf "$home"

    ip netns exec "${tag}c" tcpdump -i "${tag}b" -w /dev/null 2>"$work/tcpdump.err" &
    dump=$!
    for _ in $(seq 50); do grep -q listening "$work/tcpdump.err" && break; sleep 0.1; done
    t0=$(date +%s.%N)
    burst
    t1=$(date +%s.%N)
    kill -INT "$dump"
    wait "$dump" || true
    tdrops=$(sed -n 's/^\([0-9]*\) packets dropped by kernel/\1/p' "$work/tcpdump.err")
    echo "$run tcpdump-w - - ${tdrops:-?} $(echo "$t1 - $t0" | bc) - -"
done
