#!/usr/bin/env bash
# `corvela-cli read` (read, decode, hand-off to the main thread, detection) over a 1 GB capture,
# side by side with `tcpdump -r FILE -w /dev/null` and tshark in the same rounds, through the
# shared comparison harness.
#   bench/capture_bench.sh [RUNS] [PCAP] [TOOLS]     (build first: scripts/build)
# The client of the generated capture is 198.51.100.10; the settings are given on the command
# line so that nobody's stored settings change the figures.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=${HARNESS:-$here/../../shared/bench}
cli=$here/../build/bin/corvela-cli
runs=${1:-3}
pcap=${2:-${BENCH_DIR:-/tmp/bench}/http.pcap}
tools=${3:-tcpdump-w tshark-ct}
store=$(mktemp -d)
trap 'rm -rf "$store"' EXIT
"$harness/pcap_bench.sh" -r "$runs" -t "$tools" \
    -e "corvela=$cli read {PCAP} --own-ip 198.51.100.10 --min-size 400 --ignored-ext exe,zip,msi,dat --settings $store/s.ini > {OUT}" \
    "$pcap"
