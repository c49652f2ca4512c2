#!/usr/bin/env python3
"""A small HTTP server that misbehaves on request, for the download tests.

Usage: fault_server.py LOGFILE   (prints "PORT <n>" once it listens on 127.0.0.1)

Every path serves a generated resource; the query string picks its size and the fault:
  size=N        resource length (default 1000000); byte i is PATTERN[i % 65521]
  file=PATH     the resource is that file's bytes instead
  after=N       the fault spares the first N requests carrying this query
  times=K       then hits K requests (default: all)
  FAULTafter=N, FAULTtimes=K  the same for one fault alone (statusafter=10, droptimes=1)
  drop=N        close after N body bytes (how=fin, or how=rst for a reset)
  resetaccept=1 reset the connection before reading the request
  stall=S       send the header, then nothing for S seconds (-1: for ever)
  stallhead=S   send nothing at all for S seconds (-1: for ever)
  norange=1     ignore Range: 200 with the whole resource
  status=C      answer C with a body longer than any range
  retryafter=S  with status=C: a Retry-After header of S seconds
  statusrange=O with status=C: only requests whose Range begins at offset O count and get C
  shift=D       206 with Content-Range (and body) starting D bytes off
  extra=E       206 with E bytes more than asked
  redirect=N    N 302 hops (with a body) before the resource; loop=1 redirects for ever
  redirecthost=H  the hops lead to host H (same port) rather than to the same host
  cookie=NAME   403 to a request without a cookie of that name
  change=K      a new version of the resource (other bytes, ETag, date) every K requests
  changeat=N    version 1 from request N+1 on
  nolength=1    200 without Content-Length (and no ranges), the body ending when the
                connection closes
  noetag=1      no ETag and no Last-Modified
Each request is logged to LOGFILE as one JSON line: {"line": ..., "headers": {...}}.
"""
import json
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

PERIOD = 65521
PATTERN = bytes(((k * 31) + (k >> 8)) & 0xFF for k in range(PERIOD))
LOCK = threading.Lock()
COUNTS = {}
LOG = None


def content(first, length, version):
    out = bytearray()
    i = first
    while len(out) < length:
        k = i % PERIOD
        take = min(PERIOD - k, length - len(out))
        out += PATTERN[k:k + take]
        i += take
    if version:
        out = bytes(b ^ (version & 0xFF) for b in out)
    return bytes(out)


def count(key):
    with LOCK:
        COUNTS[key] = COUNTS.get(key, 0) + 1
        return COUNTS[key]


class Handler(socketserver.BaseRequestHandler):
    def read_request(self):
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.request.recv(4096)
            if not chunk:
                return None
            data += chunk
        head = data.split(b"\r\n\r\n", 1)[0].decode("latin-1").split("\r\n")
        headers = {}
        for line in head[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        return head[0], headers

    def reset(self):
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.request.close()

    def send(self, status, headers, body):
        reason = {200: "OK", 206: "Partial Content", 302: "Found", 403: "Forbidden",
                  404: "Not Found", 410: "Gone", 416: "Range Not Satisfiable",
                  429: "Too Many Requests", 500: "Internal Server Error",
                  502: "Bad Gateway", 503: "Service Unavailable"}.get(status, "Status")
        text = "HTTP/1.0 %d %s\r\n" % (status, reason)
        text += "".join("%s: %s\r\n" % kv for kv in headers) + "\r\n"
        self.request.sendall(text.encode("latin-1") + body)

    def handle(self):
        try:
            self.serve()
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client went away, as clients of a faulty server do

    def serve(self):
        peek = self.request.recv(4096, socket.MSG_PEEK)
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(peek.split(b" ")[1].decode()).query) \
            if peek.count(b" ") >= 2 else {}
        q = {k: v[0] for k, v in query.items()}
        key = peek.split(b" ")[1].decode() if peek.count(b" ") >= 2 else ""
        if q.get("resetaccept") and self.hits(q, "resetaccept:" + key):
            return self.reset()
        request = self.read_request()
        if request is None:
            return
        line, headers = request
        with LOCK:
            LOG.write(json.dumps({"line": line, "headers": headers, "time": time.time()}) + "\n")
            LOG.flush()
        target = line.split(" ")[1]
        if target.startswith("http://"):
            target = "/" + target.split("/", 3)[3] if target.count("/") >= 3 else "/"
        path, _, query_text = target.partition("?")
        data = None
        if q.get("file"):
            with open(q["file"], "rb") as served:
                data = served.read()
        size = len(data) if data is not None else int(q.get("size", 1000000))
        n = count("req:" + key)
        version = (n - 1) // int(q["change"]) if q.get("change") else 0
        if q.get("changeat"):
            version = 1 if n > int(q["changeat"]) else 0
        etag = '"v%d"' % version
        modified = "Tue, 0%d Dec 2026 10:00:00 GMT" % (1 + version % 9)
        validators = [] if q.get("noetag") else [("ETag", etag), ("Last-Modified", modified)]

        if q.get("stallhead") and self.hits(q, "stallhead:" + key):
            seconds = float(q["stallhead"])
            time.sleep(3600 if seconds < 0 else seconds)
        if q.get("loop"):
            return self.send(302, [("Location", target), ("Content-Length", "5")], b"loop!")
        hops = int(q.get("redirect", 0))
        if hops:
            params = dict(q)
            params["redirect"] = str(hops - 1)
            where = path + "?" + urllib.parse.urlencode(params)
            if q.get("redirecthost"):
                where = "http://%s:%d%s" % (q["redirecthost"], self.server.server_address[1], where)
            body = b"redirect body that must never reach a file" * 10
            return self.send(302, [("Location", where), ("Content-Length", str(len(body)))], body)
        cookies = [c.strip().partition("=")[0] for c in headers.get("cookie", "").split(";")]
        if q.get("cookie") and q["cookie"] not in cookies:
            return self.send(403, [("Content-Length", "9")], b"Forbidden")
        ranged_at = q.get("statusrange")  # the status only to ranges from this offset
        if q.get("status") and (ranged_at is None or headers.get("range", "").startswith(
                "bytes=%s-" % ranged_at)) and self.hits(q, "status:" + key):
            body = b"E" * (size + 5000)
            out = [("Content-Length", str(len(body)))]
            if q.get("retryafter"):
                out.append(("Retry-After", q["retryafter"]))
            return self.send(int(q["status"]), out, body)

        first, last = 0, size - 1
        status = 200
        wanted = headers.get("range", "")
        if_range = headers.get("if-range")
        if wanted.startswith("bytes=") and not q.get("norange") and not q.get("nolength") and \
                (if_range is None or if_range in (etag, modified)):
            a, _, b = wanted[6:].partition("-")
            first = int(a)
            last = min(int(b) if b else size - 1, size - 1)
            status = 206
            if first >= size:
                return self.send(416, [("Content-Range", "bytes */%d" % size)], b"")
        if status == 206 and q.get("shift") and self.hits(q, "shift:" + key):
            first = min(first + int(q["shift"]), size - 1)
        extra = int(q.get("extra", 0)) if status == 206 and self.hits(q, "extra:" + key) else 0
        body = data[first:last + 1 + extra] if data is not None else \
            content(first, last - first + 1 + extra, version)
        out = [("Accept-Ranges", "bytes")] + validators
        if not (q.get("nolength") and status == 200):
            out.append(("Content-Length", str(len(body))))
        if status == 206:
            out.append(("Content-Range", "bytes %d-%d/%d" % (first, last, size)))
        if q.get("stall") and self.hits(q, "stall:" + key):
            self.send(status, out, b"")
            seconds = float(q["stall"])
            time.sleep(3600 if seconds < 0 else seconds)
        if q.get("drop") and self.hits(q, "drop:" + key):
            self.send(status, out, body[:int(q["drop"])])
            return self.reset() if q.get("how") == "rst" else None
        self.send(status, out, body)

    def hits(self, q, key):
        n = count(key)
        fault = key.split(":", 1)[0]
        after = int(q.get(fault + "after", q.get("after", 0)))
        limit = q.get(fault + "times", q.get("times"))
        return n > after and (limit is None or n <= after + int(limit))


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global LOG
    LOG = open(sys.argv[1], "a")
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
