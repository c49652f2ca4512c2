#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora from the project's fixtures and data (run from the
repository's top folder: tests/fuzz/make_seeds.py). The crash inputs kept as regressions live
beside them and are not touched."""
import os
import shutil
import struct

TOP = os.getcwd()
CORPUS = os.path.join(TOP, "tests", "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def pcap_frames(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    link = struct.unpack(endian + "I", data[20:24])[0]
    at, frames = 24, []
    while at + 16 <= len(data):
        _, _, caplen, _ = struct.unpack(endian + "IIII", data[at:at + 16])
        frames.append(data[at + 16:at + 16 + caplen])
        at += 16 + caplen
    return link, frames


def frames_input(frames, index):
    return b"".join(bytes([index]) + struct.pack("<H", len(f)) + f for f in frames)


fixtures = os.path.join(TOP, "tests", "fixtures")
_, frames = pcap_frames(os.path.join(fixtures, "curl_wget_nginx.pcap"))
put("frames_detection", "curl_wget_nginx", frames_input(frames[:60], 0))
put("frames_detection", "raw_ip", frames_input([f[14:] for f in frames[:20]], 1))
put("frames_detection", "linux_cooked",
    frames_input([bytes(14) + b"\x08\x00" + f[14:] for f in frames[:20]], 3))
put("frames_detection", "qinq",
    frames_input([f[:12] + b"\x88\xa8\x00\x64\x81\x00\x00\x65" + f[12:] for f in frames[:20]], 0))


def ipv6_frame(src, dst, sport, dport, payload, hop_by_hop=False):
    """Ethernet/IPv6/TCP with correct lengths, optionally behind a hop-by-hop header."""
    ext = b"\x06\x00" + bytes(6) if hop_by_hop else b""
    tcp = struct.pack(">HHIIBBHHH", sport, dport, 1, 1, 5 << 4, 0x18, 65535, 0, 0)
    ip = struct.pack(">BBHHBB", 0x60, 0, 0, len(ext) + len(tcp) + len(payload),
                     0 if hop_by_hop else 6, 64) + src + dst
    return bytes(12) + b"\x86\xdd" + ip + ext + tcp + payload


own = bytes.fromhex("20010db8000000000000000000000002")
server = bytes.fromhex("20010db8000100000000000000000005")
put("frames_detection", "ipv6", frames_input([
    ipv6_frame(own, server, 40000, 80, b"GET /v/a.mp4 HTTP/1.1\r\nHost: [2001:db8:1::5]\r\n\r\n"),
    ipv6_frame(server, own, 80, 40000,
               b"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 900000\r\n\r\n",
               hop_by_hop=True)], 0))

put("header_text", "request", b"GET /v/clip.mp4?start=0 HTTP/1.1\r\nHost: 198.51.100.1\r\n\r\n")
put("header_text", "response",
    b"HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 500000\r\n\r\n")
put("header_text", "disposition",
    b"attachment; filename=\"a \\\"b\\\".mp4\"; filename*=UTF-8''..%2Fc%20d.mp4")

statefiles = os.path.join(fixtures, "audit", "statefile")
for name in os.listdir(statefiles):
    if not name.startswith("p10k"):  # too big for a seed
        shutil.copy(os.path.join(statefiles, name), os.path.join(CORPUS, "state_file", name))
put("state_file", "ten_parts",
    b"[GLOBAL]\nUrl=http://h/x\nContentLength=1000\nPartCount=2\n"
    b"[PART_0]\nStartOffset=0\nEndOffset=500\nDataCount=20\n"
    b"[PART_1]\nStartOffset=501\nEndOffset=1000\nDataCount=0\n")

completed = os.path.join(fixtures, "audit", "completed")
for name in os.listdir(completed):
    shutil.copy(os.path.join(completed, name), os.path.join(CORPUS, "completed_record", name))
url = b"http://198.51.100.1/media/clip.mp4"
put("completed_record", "plain",
    struct.pack("<H", len(url)) + url + struct.pack("<H", 4) + b"clip" + b"\x03mp4")

shutil.copy(os.path.join(TOP, "data", "formats.ini"), os.path.join(CORPUS, "formats_ini", "shipped"))
put("settings_store", "defaults",
    b"[General]\nNotificationType=0\ndest_folder=/home/u/Documents/Corvela\nmin_file_size=400\n"
    b"startup=1\nignored_extensions=\"exe,zip,msi,dat\"\nAdapterIndex=-1\nPcapSnapLen=65536\n"
    b"PcapFlags=1\nPcapTimeOut=1000\nPcapThreadSafe=1\nProxyType=PROXY_NONE\n")

put("update_file", "version", b"3.2.0.5")
put("update_file", "forced", b"FORCE-3.2.0.5\r\n")

# Native messages from the browser extension: frames of a 32-bit length and JSON.
def browser_frame(json):
    return struct.pack("<I", len(json)) + json


report = (b'{"url":"https://media.example/v/clip.mp4?t=1","status":206,"contentType":"video/mp4",'
          b'"contentLength":420000,"contentDisposition":"attachment; filename=\\"clip.mp4\\"",'
          b'"pageUrl":"https://media.example/watch","referer":"https://media.example/watch",'
          b'"userAgent":"Mozilla/5.0","cookies":"session=s3cr3t"}')
short_report = b'{"url":"http://198.51.100.1/a.mp3","status":200}'
refused = [b'{"url":42,"status":200}', b'{"url":"ftp://a.example/f.mp4","status":200}', b"[1,2]",
           b'{"url":"http://a.example/f.mp4","status":200,"contentLength":1.5}']
put("browser_message", "good_frame", browser_frame(report))
put("browser_message", "two_frames", browser_frame(report) + browser_frame(short_report))
put("browser_message", "bad_frames", b"".join(browser_frame(j) for j in refused))
put("browser_message", "too_long", struct.pack("<I", 0x7FFFFFFF) + b"{}")
put("browser_message", "truncated", browser_frame(report)[:-7])
put("browser_message", "bare_json", report)

# Playlists and manifests as ffmpeg and the players' servers write them.
put("hls_playlist", "master",
    b'#EXTM3U\n#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID="aac",NAME="en, main",URI="a/en.m3u8"\n'
    b'#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,CODECS="avc1.4d401e,mp4a.40.2",'
    b'AUDIO="aac"\nlow/index.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\n'
    b'/high/index.m3u8\n')
put("hls_playlist", "media",
    b'#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-MAP:URI="init.mp4",'
    b'BYTERANGE="800@0"\n#EXT-X-KEY:METHOD=AES-128,URI="k.key",IV=0x0102\n#EXTINF:4.0,\n'
    b'seg7.m4s\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-DISCONTINUITY\n#EXTINF:3.5,t\n'
    b'#EXT-X-BYTERANGE:1000@500\nall.ts\n#EXTINF:2,\n#EXT-X-BYTERANGE:200\nall.ts\n#EXT-X-ENDLIST\n')
put("dash_manifest", "template_timeline",
    b'<?xml version="1.0"?><MPD type="static" mediaPresentationDuration="PT12.0S"><BaseURL>c/'
    b'</BaseURL><Period id="0" start="PT0.0S"><AdaptationSet contentType="video">'
    b'<SegmentTemplate timescale="12800" initialization="init-$RepresentationID$.m4s" '
    b'media="chunk-$RepresentationID$-$Number%05d$.m4s" startNumber="1"><SegmentTimeline>'
    b'<S t="0" d="25600" r="4"/><S d="12800" r="-1"/></SegmentTimeline></SegmentTemplate>'
    b'<Representation id="0" bandwidth="226447" width="640" height="360"/></AdaptationSet>'
    b'<AdaptationSet contentType="audio"><Representation id="a" bandwidth="64000"><BaseURL>a.mp4'
    b'</BaseURL><SegmentList duration="2"><Initialization range="0-99"/><SegmentURL '
    b'mediaRange="100-999"/></SegmentList></Representation></AdaptationSet></Period></MPD>')
put("dash_manifest", "live",
    b'<MPD type="dynamic" minimumUpdatePeriod="PT2S"><Period><AdaptationSet mimeType="video/mp4">'
    b'<ContentProtection value="cenc"/><SegmentTemplate duration="2" media="$RepresentationID$/'
    b'$Time$.m4s"/><Representation id="hd" bandwidth="5000000"/></AdaptationSet></Period></MPD>')
