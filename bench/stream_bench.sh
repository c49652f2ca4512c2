#!/usr/bin/env bash
# An HLS stream of 150 two-second segments (300 s of 1280x720, about 100 MB) downloaded by
# corvela-cli get beside ffmpeg (-c copy), yt-dlp (--concurrent-fragments 10) and streamlink
# (--hls-segment-threads 10), and beside corvela-cli get of a file of about the same size
# (100 MiB, sha-checked), through the shared harness: its 40 ms link (a3) or its 2 MB/s
# per-connection throttle on loopback (a2). Each stream is checked with ffprobe (bench/stream_get.sh);
# the harness's "sha_ok" column speaks of the file only.
#   bench/stream_bench.sh a3|a2 [RUNS]       (build first: scripts/build; needs root for a3)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
harness=${HARNESS:-$here/../../shared/bench}
scenario=${1:?a3 or a2}
runs=${2:-3}
for tool in ffmpeg ffprobe yt-dlp streamlink; do
    command -v "$tool" > /dev/null || { echo "stream_bench: needs $tool (apt-get install ffmpeg yt-dlp streamlink)" >&2; exit 2; }
done
www=${BENCH_DIR:-/tmp/bench}/www/hls150
if [ ! -s "$www/index.m3u8" ]; then
    mkdir -p "$www"
    (cd "$www" && ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25 \
        -f lavfi -i sine=frequency=440:sample_rate=44100 -t 300 -c:v libx264 -preset ultrafast \
        -b:v 2500k -maxrate 2500k -bufsize 5000k -g 50 -c:a aac -b:a 128k -f hls -hls_time 2 \
        -hls_playlist_type vod -hls_segment_filename 'seg%03d.ts' index.m3u8)
fi
echo "stream: $(ls "$www"/*.ts | wc -l) segments, $(du -cb "$www"/*.ts | tail -1 | cut -f1) bytes" >&2
get=$here/stream_get.sh
exec "$harness/dl_bench.sh" -r "$runs" -t "" \
    -e "corvela-file=$here/../build/bin/corvela-cli get -q {URL} -o {OUT}" \
    -e "corvela=$get corvela {URL} {OUT}" \
    -e "ffmpeg=$get ffmpeg {URL} {OUT}" \
    -e "yt-dlp=$get yt-dlp {URL} {OUT}" \
    -e "streamlink=$get streamlink {URL} {OUT}" \
    "$scenario"
