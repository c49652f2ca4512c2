#!/usr/bin/env bash
# corvela-cli get side by side with curl, wget, axel and aria2c on the same server and file, in
# the same rounds, through the shared comparison harness (nginx, throttles, a 40 ms link).
#   bench/download_bench.sh a1|a2|a3|a3r [RUNS] [TOOLS]     (build first: scripts/build)
# Needs root for a3/a3r (network namespaces); aria2 and axel from Debian for the comparison.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=${HARNESS:-$here/../../shared/bench}
cli=$here/../build/bin/corvela-cli
scenario=${1:?a1, a2, a3 or a3r}
runs=${2:-3}
tools=${3:-curl aria2 axel}
exec "$harness/dl_bench.sh" -r "$runs" -t "$tools" \
    -e "curl10=$harness/curl10.sh {URL} {OUT}" \
    -e "corvela=$cli get -q {URL} -o {OUT}" \
    "$scenario"
