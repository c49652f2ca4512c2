#!/usr/bin/env bash
# One download of the benchmark's HLS stream by TOOL, then its check with ffprobe: picture and
# sound, and a length within one segment of the playlist's. Called by bench/stream_bench.sh
# through the shared harness, which hands it the URL of its file: the stream is beside it.
#   stream_get.sh corvela|ffmpeg|yt-dlp|streamlink URL OUT
set -uo pipefail
tool=$1 url=$2 out=$3
here=$(cd "$(dirname "$0")" && pwd)
stream=${url%/*}/hls150/index.m3u8
case $tool in
    corvela) "$here/../build/bin/corvela-cli" get -q "$stream" -o "$out.mp4" ;;
    ffmpeg) ffmpeg -nostdin -loglevel error -y -i "$stream" -c copy -f mp4 "$out.mp4" ;;
    yt-dlp) yt-dlp -q --no-config --no-part --concurrent-fragments 10 -o "$out.mp4" "$stream" ;;
    streamlink) streamlink -Q --hls-segment-threads 10 -o "$out.ts" "hls://$stream" best ;;
    *) echo "unknown tool $tool" >&2; exit 2 ;;
esac
rc=$?
[ $rc -eq 0 ] || exit $rc
file=$(ls "$out".* | head -1)
streams=$(ffprobe -v error -show_entries stream=codec_type -of default=nw=1:nk=1 "$file" |
    sort -u | paste -sd+)
duration=$(ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 "$file")
echo "$tool: $file: $streams, $duration s" >&2
awk -v d="$duration" 'BEGIN { exit !(d > 298 && d < 302) }' && [ "$streams" = "audio+video" ]
