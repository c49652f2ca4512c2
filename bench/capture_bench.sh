#!/usr/bin/env bash
# The whole capture path (read, decode, hand-off, detection) over a 1 GB capture, side by side
# with `tcpdump -r FILE -w /dev/null` in the same rounds, through the shared comparison harness.
#   bench/capture_bench.sh [RUNS] [PCAP]     (build first: scripts/build)
# "corvela" delivers on the main thread (the program's default); "corvela-direct" on the
# capture thread. The client of the generated capture is 198.51.100.10.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=${HARNESS:-$here/../../shared/bench}
replay=$here/../build/bench/capture_replay
runs=${1:-3}
pcap=${2:-${BENCH_DIR:-/tmp/bench}/http.pcap}
exec "$harness/pcap_bench.sh" -r "$runs" -t tcpdump-w \
    -e "corvela=$replay {PCAP} --own-ip 198.51.100.10 > {OUT}" \
    -e "corvela-direct=$replay {PCAP} --own-ip 198.51.100.10 --direct > {OUT}" \
    "$pcap"
