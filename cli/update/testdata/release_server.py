#!/usr/bin/env python3
"""A stand-in release page for the update tests, on 127.0.0.1 only.

Usage: release_server.py ROOT [--tls CERT KEY]. Prints the chosen port on the first line of
standard output; serves https with --tls. Stops by itself after ten minutes.
Files under ROOT are served at their relative paths. "/releases/latest" redirects to the text
of ROOT/latest_location when that file exists (404 otherwise). A path containing "/endless/"
streams data without end and without a length.
"""
import argparse
import http.server
import os
import ssl
import threading

parser = argparse.ArgumentParser()
parser.add_argument("root")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
options = parser.parse_args()
ROOT = os.path.abspath(options.root)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def _reply(self, body_wanted):
        path = self.path.split("?", 1)[0]
        if path == "/releases/latest":
            location_file = os.path.join(ROOT, "latest_location")
            if os.path.exists(location_file):
                with open(location_file) as f:
                    location = f.read().strip()
                self.send_response(302)
                self.send_header("Location", location)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
        if path.startswith("/releases/tag/"):
            self.send_response(200)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "/endless/" in path:
            self.send_response(200)
            self.end_headers()
            if body_wanted:
                chunk = b"\0" * 65536
                try:
                    while True:
                        self.wfile.write(chunk)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass
            return
        local = os.path.normpath(os.path.join(ROOT, path.lstrip("/")))
        if not local.startswith(os.path.abspath(ROOT)) or not os.path.isfile(local):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(local, "rb") as f:
            data = f.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if body_wanted:
            self.wfile.write(data)

    def do_GET(self):
        self._reply(True)

    def do_HEAD(self):
        self._reply(False)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if options.tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(*options.tls)
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
stopper = threading.Timer(600, server.shutdown)
stopper.daemon = True
stopper.start()
server.serve_forever()
