#!/usr/bin/env bash
# `corvela-cli watch` under load, capturing in its own process (as root) and through the capture
# helper (as an unprivileged user), side by side in the same rounds: curl fetches a file of SIZE
# from nginx across a veth pair while watch captures every TCP frame of it. Per run: curl's
# speed, the frames watch received and dropped (its "Capture:" line), and the CPU time of watch
# and, through the helper, of the helper too (both are waited for, so both are counted).
#   bench/live_capture_bench.sh [RUNS] [SIZE]          (as root; build first: scripts/build)
# Everything it makes (namespaces, nginx, a copy of the programs, the file) is removed on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
runs=${1:-3}
size=${2:-2G}
tag=lcb$$
work=$(mktemp -d /tmp/live_capture_bench.XXXXXX)
chmod 755 "$work"
cleanup() {
    [ -n "${nginx_pid:-}" ] && kill "$nginx_pid" 2>/dev/null
    ip netns del "${tag}s" 2>/dev/null || true
    ip netns del "${tag}c" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A copy of the programs the unprivileged user can reach, with the helper holding the right.
mkdir "$work/bin" "$work/home" "$work/www"
cp "$here/../build/bin/"{corvela-cli,corvela-capture,formats.ini} "$work/bin/"
setcap cap_net_raw=ep "$work/bin/corvela-capture"
chown nobody "$work/home"
truncate -s "$size" "$work/www/big.bin"

ip netns add "${tag}s"
ip netns add "${tag}c"
ip link add "${tag}a" netns "${tag}s" type veth peer name "${tag}b" netns "${tag}c"
ip -n "${tag}s" addr add 198.51.100.1/24 dev "${tag}a"
ip -n "${tag}c" addr add 198.51.100.2/24 dev "${tag}b"
for ns in "${tag}s" "${tag}c"; do ip -n "$ns" link set lo up; done
ip -n "${tag}s" link set "${tag}a" up
ip -n "${tag}c" link set "${tag}b" up
ip -n "${tag}c" route add default via 198.51.100.1
cat > "$work/nginx.conf" <<CONF
worker_processes 1; daemon off; user root; pid $work/nginx.pid; error_log $work/error.log;
events { worker_connections 64; }
http { access_log off; sendfile on; server { listen 198.51.100.1:80; root $work/www; } }
CONF
ip netns exec "${tag}s" nginx -c "$work/nginx.conf" & nginx_pid=$!
sleep 1

# One run: watch in the client namespace as USER (root or nobody), one download while it runs.
run() {
    local user=$1 log=$work/home/watch.log
    rm -f "$log"
    local env=(env -i HOME="$work/home" PATH=/usr/bin:/bin)
    ip netns exec "${tag}c" setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups \
        bash -c "\"\$@\" 2>$log & w=\$!; trap 'kill -INT \$w' USR1; wait \$w; wait \$w; times" _ \
        "${env[@]}" "$work/bin/corvela-cli" watch --notify --settings "$work/home/none.ini" \
        >"$work/times" &
    local shell=$!
    for _ in $(seq 100); do grep -q "Status: connected" "$log" 2>/dev/null && break; sleep 0.1; done
    local speed
    speed=$(ip netns exec "${tag}c" curl -s -o /dev/null -w '%{speed_download}' http://198.51.100.1/big.bin)
    kill -USR1 "$shell"
    wait "$shell" || true
    local counts cpu
    counts=$(sed -n 's/^Capture: \([0-9]*\) frames received, \([0-9]*\) dropped by the kernel.*/\1 \2/p' "$log")
    # bash's times: the shell's own line, then its children's (watch and, waited by it, the helper).
    cpu=$(sed -n 2p "$work/times" | awk '{ for (i = 1; i <= 2; i++) { split($i, t, "m"); s += t[1] * 60 + t[2] } printf "%.2f", s }')
    printf '%-12s %8.0f MiB/s %10s frames %6s dropped %7s s CPU\n' "$2" \
        "$(echo "$speed / 1048576" | bc -l)" ${counts:-? ?} "$cpu"
}

echo "watch under load: $size over a veth pair, $runs rounds"
ip netns exec "${tag}c" curl -s -o /dev/null http://198.51.100.1/big.bin # warm the page cache
for round in $(seq "$runs"); do
    speed=$(ip netns exec "${tag}c" curl -s -o /dev/null -w '%{speed_download}' http://198.51.100.1/big.bin)
    printf '%-12s %8.0f MiB/s\n' "no capture" "$(echo "$speed / 1048576" | bc -l)"
    run root in-process
    run nobody helper
done
