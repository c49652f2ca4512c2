#!/usr/bin/env bash
# The tail of a multi-range download: nginx on loopback gives every connection RATE, except the
# ranges that begin in the file's sixth tenth (the sixth of ten parts, for every tool that splits
# in ten), which get a tenth of it. The same file is also fetched with every connection at RATE,
# to compare. corvela-cli get beside curl (one connection), axel and aria2c, in rotated rounds.
#   bench/tail_bench.sh [RUNS] [TOOLS] [CLI]      (build first: scripts/build)
# Env: SIZE_MIB (100), RATE (10m), PORT (18490), BEFORE_CLI (another build of corvela-cli, the
# tool "corvela-before"). Prints one line per run and a median table.
set -uo pipefail # a tool that fails is recorded, not the end of the run
here=$(cd "$(dirname "$0")" && pwd)
harness=${HARNESS:-$here/../../shared/bench}
# shellcheck source=/dev/null
source "$harness/lib.sh"
runs=${1:-3}
tools=${2:-corvela curl aria2 axel}
cli=${3:-$here/../build/bin/corvela-cli}
size_mib=${SIZE_MIB:-100}
rate=${RATE:-10m}
port=${PORT:-18490}
mkdir -p "$BENCH_DIR"
work=$(mktemp -d "${BENCH_DIR}/tail.XXXXXX")
chmod 755 "$work" # the workers of nginx read the files as another user
mkdir -p "$work/www" "$work/out"
nginx_pid=""
cleanup() {
    [[ -n $nginx_pid ]] && kill -TERM "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null
    [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT

file=$BENCH_DIR/www/file${size_mib}m.bin
make_random_file "$file" "$size_mib"
ln -s "$file" "$work/www/even.bin"
ln -s "$file" "$work/www/tail.bin"
size=$(stat -c %s "$file")
sha=$(cached_sha "$file")
cat "$file" > /dev/null
# A range starting within 100 bytes of the sixth tenth (ten parts of every tool begin there).
tenth=$((size / 10 * 5))
slow=$(awk -v r="$rate" 'BEGIN{n=r+0; u=substr(r,length(r)); printf "%d%s", n/10*1024, (u=="m"?"k":"")}')
cat > "$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 1024; }
http {
    log_format rng '\$status \$body_bytes_sent "\$http_range"';
    access_log $work/access.log rng;
    sendfile on; tcp_nopush on;
    default_type application/octet-stream;
    map \$http_range \$tail_rate {
        "~^bytes=${tenth:0:-2}[0-9][0-9]-" $slow;
        default $rate;
    }
    server {
        listen 127.0.0.1:$port;
        root $work/www;
        disable_symlinks off;
        location = /even.bin { limit_rate $rate; }
        location = /tail.bin { set \$limit_rate \$tail_rate; }
    }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do curl -q -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/even.bin" && break; sleep 0.2; done
curl -q -sf -o /dev/null -r 0-0 "http://127.0.0.1:$port/tail.bin" || die "nginx does not serve the file"
declare -A tpl=(
    [corvela]="$cli get -q {URL} -o {OUT}"
    [corvela-before]="${BEFORE_CLI:-false} get -q {URL} -o {OUT}"
    [curl]='curl -q -sS -o {OUT} {URL}'
    [axel]='axel -q -n 10 -o {OUT} {URL}'
    [aria2]='aria2c --no-conf -q -x10 -s10 -k1M --file-allocation=none --allow-overwrite=true --auto-file-renaming=false -d {OUTDIR} -o {OUTNAME} {URL}'
)
read -r -a order <<< "$tools"
results=$work/results.txt
log "file $size bytes; every connection $rate, the sixth tenth's ranges $slow/s in tail.bin"
for ((r = 1; r <= runs; r++)); do
    for ((i = 0; i < ${#order[@]}; i++)); do
        tool=${order[$(((i + r - 1) % ${#order[@]}))]}
        for case in even tail; do
            rm -f "$work/out"/*
            out=$work/out/$tool.out
            cmd=${tpl[$tool]}
            cmd=${cmd//\{URL\}/http://127.0.0.1:$port/$case.bin}; cmd=${cmd//\{OUT\}/$out}
            cmd=${cmd//\{OUTDIR\}/$work/out}; cmd=${cmd//\{OUTNAME\}/$tool.out}
            before=$(wc -l < "$work/access.log")
            timed_run 300 bash -c "exec $cmd" < /dev/null > "$work/$tool.stdout" 2>&1
            sleep 0.3
            reqs=$(($(wc -l < "$work/access.log") - before))
            ok=0
            [[ -f $out && $(sha256sum "$out" | awk '{print $1}') == "$sha" ]] && ok=1
            echo "$tool $case $r $T_WALL $T_USER $T_SYS $ok $reqs" >> "$results"
            log "r$r $tool $case: ${T_WALL}s cpu ${T_USER}+${T_SYS}s sha_ok=$ok requests=$reqs"
        done
    done
done
echo "| tool | wall s, even | wall s, one slow range | slow / even | requests (slow) |"
echo "|---|---|---|---|---|"
for tool in "${order[@]}"; do
    awk -v t="$tool" '
        function median(a, n,   i, j, x) { for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (a[j] < a[i]) { x = a[i]; a[i] = a[j]; a[j] = x } return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2 }
        $1 == t && $2 == "even" { e[++ne] = $4 }
        $1 == t && $2 == "tail" { s[++ns] = $4; q[++nq] = $8 }
        END { me = median(e, ne); ms = median(s, ns); mq = median(q, nq)
              printf "| %s | %.2f | %.2f | %.2f | %d |\n", t, me, ms, ms / me, mq }' "$results"
done
