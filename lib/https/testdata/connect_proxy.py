#!/usr/bin/env python3
"""An HTTP proxy on 127.0.0.1 for the client tests: connect_proxy.py LOG [USER:PASSWORD].

Prints its port on the first line of standard output and stops by itself after a minute. Each
request it receives adds a line to LOG: the request line, a tab, and the Proxy-Authorization
value ("-" when there is none). With USER:PASSWORD it answers 407 to any request that does not
carry those credentials. "CONNECT host:port" opens a tunnel; a request for an absolute http URL
is passed on to its origin.
"""
import base64
import select
import socket
import socketserver
import sys
import threading
import urllib.parse

log_lock = threading.Lock()
expected = None
if len(sys.argv) > 2:
    expected = "Basic " + base64.b64encode(sys.argv[2].encode()).decode()


def relay(a, b):
    sockets = [a, b]
    try:
        while True:
            ready, _, _ = select.select(sockets, [], [], 30)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        pass


class Handler(socketserver.StreamRequestHandler):
    def handle(self):
        request_line = self.rfile.readline().decode("latin-1").rstrip("\r\n")
        headers = []
        authorization = "-"
        while True:
            line = self.rfile.readline().decode("latin-1")
            if line in ("\r\n", "\n", ""):
                break
            name, _, value = line.partition(":")
            if name.strip().lower() == "proxy-authorization":
                authorization = value.strip()
            else:
                headers.append(line)
        with log_lock, open(sys.argv[1], "a") as log:
            log.write("%s\t%s\n" % (request_line, authorization))
        if expected is not None and authorization != expected:
            self.wfile.write(b"HTTP/1.1 407 Proxy Authentication Required\r\n"
                             b"Proxy-Authenticate: Basic realm=\"test\"\r\n"
                             b"Content-Length: 0\r\nConnection: close\r\n\r\n")
            return
        method, target, version = request_line.split(" ")
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            origin = socket.create_connection((host.strip("[]"), int(port)))
            self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        else:
            url = urllib.parse.urlsplit(target)
            origin = socket.create_connection((url.hostname, url.port or 80))
            path = url.path + ("?" + url.query if url.query else "")
            origin.sendall(("%s %s %s\r\n%s\r\n" % (method, path or "/", version,
                                                    "".join(headers))).encode("latin-1"))
        with origin:
            relay(self.connection, origin)


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
stopper = threading.Timer(60, server.shutdown)
stopper.daemon = True
stopper.start()
server.serve_forever()
