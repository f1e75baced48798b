#!/usr/bin/env python3
"""A small stand-in for the glimmerscan-web job service.

It answers GET /api/health, POST /api/jobs and GET /api/jobs/<id> from a script
and can record every request it receives. Without a script it behaves like a
well-working service: healthy, accepts every job as "job-1" and reports it
queued, running and then done.

    python3 tools/job_service_stub.py [--port 8765] [--script FILE] [--log FILE]

The first line on standard output is the base URL, e.g. http://127.0.0.1:8765
(with --port 0 a free port is chosen). On SIGHUP the stub reads the script file
again, starts every route from its first answer, empties the log and then
prints "reloaded", so one running stub can serve several scenarios.

Script (JSON object, every key optional):
    {"health": [ANSWER...], "create": [ANSWER...], "job": [ANSWER...],
     "other": [ANSWER...]}
Each list is answered in order, one answer per request on that route; the last
answer repeats for ever. An ANSWER is an object with
    "status"  HTTP status (default 200)
    "json"    a JSON value sent as the body, or
    "body"    the body as text (default empty)
    "headers" extra response headers, e.g. {"Location": "/elsewhere"}
    "delay"   seconds to wait before answering
    "length"  the Content-Length to announce instead of the body's own; a larger one
              followed by the shorter body and a closed connection drops the answer
    "stream"  {"text": TEXT, "times": N, "interval": SECONDS}: the body is TEXT sent N
              times (without "times": for ever), pausing between the pieces when an
              interval is given; without "length" the body ends when the connection does
"other" serves every request that matches no route (default 404).

The log (JSON lines, one per request, written before the answer is sent):
    {"method", "path" (raw request target), "content_type",
     "parts": [{"name", "filename" (or null), "content_type" (or null),
                "content_hex"}]}   # parts only for multipart bodies
"""

import argparse
import json
import re
import signal
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

DEFAULT_SCRIPT = {
    "health": [{"json": {"status": "ok", "service": "glimmerscan-web (stub)"}}],
    "create": [{"json": {"job_id": "job-1"}}],
    "job": [
        {"json": {"job_id": "job-1", "status": "queued", "stage": "waiting"}},
        {"json": {"job_id": "job-1", "status": "running", "stage": "analyzing"}},
        {"json": {"job_id": "job-1", "status": "done", "stage": "finished",
                  "result": {"flashes": []}}},
    ],
    "other": [{"status": 404, "json": {"error": "not found"}}],
}


class Script:
    def __init__(self, script):
        self.routes = dict(DEFAULT_SCRIPT)
        self.routes.update(script)
        self.served = {}
        self.lock = threading.Lock()

    def next_answer(self, route):
        with self.lock:
            answers = self.routes.get(route) or [{}]
            index = self.served.get(route, 0)
            self.served[route] = index + 1
            return answers[min(index, len(answers) - 1)]


def parse_header_params(value):
    """Parameters of a header such as 'form-data; name="files"; filename="a.png"'."""
    params = {}
    for match in re.finditer(r';\s*([A-Za-z0-9_*-]+)=("((?:[^"\\]|\\.)*)"|[^;]*)', value):
        key = match.group(1).lower()
        params[key] = match.group(3) if match.group(3) is not None else match.group(2).strip()
    return params


def parse_multipart(content_type, body):
    boundary = parse_header_params(content_type).get("boundary")
    if not boundary:
        return []
    delimiter = b"\r\n--" + boundary.encode("latin-1")
    parts = []
    sections = (b"\r\n" + body).split(delimiter)
    for section in sections[1:]:
        if section.startswith(b"--"):
            break
        section = section[2:] if section.startswith(b"\r\n") else section
        head, _, content = section.partition(b"\r\n\r\n")
        headers = {}
        for line in head.decode("latin-1").split("\r\n"):
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        disposition = parse_header_params(headers.get("content-disposition", ""))
        parts.append({
            "name": disposition.get("name"),
            "filename": disposition.get("filename"),
            "content_type": headers.get("content-type"),
            "content_hex": content.hex(),
        })
    return parts


def read_chunked(stream):
    data = b""
    while True:
        size = int(stream.readline().split(b";")[0].strip() or b"0", 16)
        if size == 0:
            while stream.readline().strip():
                pass
            return data
        data += stream.read(size)
        stream.readline()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "job-service-stub"

    def log_message(self, format, *args):  # keep standard error quiet
        pass

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            return read_chunked(self.rfile)
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def route(self):
        path = self.path.split("?", 1)[0]
        if self.command == "GET" and path == "/api/health":
            return "health"
        if self.command == "POST" and path == "/api/jobs":
            return "create"
        if self.command == "GET" and path.startswith("/api/jobs/"):
            return "job"
        return "other"

    def record(self, body):
        if not self.server.log_path:
            return
        content_type = self.headers.get("Content-Type")
        entry = {"method": self.command, "path": self.path, "content_type": content_type}
        if content_type and content_type.lower().startswith("multipart/"):
            entry["parts"] = parse_multipart(content_type, body)
        self.server.record(entry)

    def answer(self):
        body = self.read_body()
        self.record(body)
        reply = self.server.script.next_answer(self.route())
        if reply.get("delay"):
            time.sleep(float(reply["delay"]))
        if "json" in reply:
            payload = json.dumps(reply["json"], ensure_ascii=False).encode("utf-8")
        else:
            payload = reply.get("body", "").encode("utf-8")
        status = int(reply.get("status", 200))
        stream = reply.get("stream")
        self.send_response(status)
        for name, value in reply.get("headers", {}).items():
            self.send_header(name, value)
        if status != 204 and status >= 200:
            self.send_header("Content-Type", "application/json")
            if "length" in reply:
                self.send_header("Content-Length", str(int(reply["length"])))
            elif stream is None:
                self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            if stream is not None:
                self.send_stream(stream)
            elif status != 204:
                self.wfile.write(payload)
        except (BrokenPipeError, ConnectionResetError):
            pass  # the client gave up on the answer

    def send_stream(self, stream):
        text = stream.get("text", " ").encode("utf-8") or b" "
        times = stream.get("times")
        interval = float(stream.get("interval", 0))
        # Without a pause, send many pieces per write to keep up with the client.
        per_write = 1 if interval > 0 else max(1, 65536 // len(text))
        sent = 0
        while times is None or sent < times:
            n = per_write if times is None else min(per_write, times - sent)
            self.wfile.write(text * n)
            self.wfile.flush()
            sent += n
            if interval > 0:
                time.sleep(interval)

    do_GET = answer
    do_POST = answer
    do_PUT = answer
    do_DELETE = answer


class StubServer(ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, script, log_path):
        super().__init__(address, Handler)
        self.script = script
        self.log_path = log_path
        self.log_lock = threading.Lock()

    def record(self, entry):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def restart(self, script):
        self.script = script
        if self.log_path:
            with self.log_lock, open(self.log_path, "w", encoding="utf-8"):
                pass


def load_script(path):
    if not path:
        return Script({})
    with open(path, encoding="utf-8") as f:
        return Script(json.load(f))


def main():
    parser = argparse.ArgumentParser(description="Scriptable stand-in for the glimmerscan-web job service")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8765, help="0 picks a free port")
    parser.add_argument("--script", help="JSON file with the answers to give")
    parser.add_argument("--log", help="append one JSON line per received request to this file")
    args = parser.parse_args()

    server = StubServer((args.host, args.port), load_script(args.script), args.log)

    def reload(signum, frame):
        server.restart(load_script(args.script))
        print("reloaded", flush=True)

    signal.signal(signal.SIGHUP, reload)
    host, port = server.server_address[:2]
    print(f"http://{host}:{port}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    sys.exit(main())
