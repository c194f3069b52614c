#!/usr/bin/env python3
"""An HTTPS server on 127.0.0.1 for the client tests: tls_server.py [CERT KEY].

Without a certificate it serves plain HTTP.

Prints its port on the first line of standard output and stops by itself after a minute.
  /ok                 "hello" with a Content-Length
  /chunked            "hello, chunked" in chunks
  /unsized            "hello, unsized" ended by closing the connection
  /big/N              N bytes with a Content-Length
  /endless            zeros without end and without a length
  /hop/N              N redirects (relative Locations), then /ok
  /redirect?to=URL    a redirect to URL
  /missing            404
"""
import http.server
import ssl
import sys
import threading
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_HEAD(self):
        self.do_GET()

    def do_GET(self):
        path = self.path
        if path == "/ok":
            self._send(200, b"hello")
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.send_header("Connection", "close")
            self.end_headers()
            for part in (b"hello", b", ", b"chunked"):
                self.wfile.write(b"%x;ext=1\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/unsized":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"hello, unsized")
            self.close_connection = True
        elif path.startswith("/big/"):
            self._send(200, b"b" * int(path[5:]))
        elif path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"\0" * 65536)
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                pass
        elif path.startswith("/redirect?to="):
            self._send(302, headers=[("Location", urllib.parse.unquote(path[len("/redirect?to="):]))])
        elif path.startswith("/hop/"):
            n = int(path[5:])
            self._send(302, headers=[("Location", "../hop/%d" % (n - 1) if n > 1 else "/ok")])
        else:
            self._send(404, b"no such thing")


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) > 2:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[1], sys.argv[2])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
stopper = threading.Timer(60, server.shutdown)
stopper.daemon = True
stopper.start()
server.serve_forever()
