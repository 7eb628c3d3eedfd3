"""Local HTTP and FTP servers for the download tests.

Listens on 127.0.0.1 on a free port and prints "PORT <n>" as its first line.
  local_servers.py http ROOT [NAME=HOW ...]
                                    files of ROOT; those under /nolength/ come without a size;
                                    /redirect/P answers 302 to /P, /loop/P 302 to itself,
                                    /elsewhere/SCHEME/P 302 to SCHEME://127.0.0.1/P;
                                    a file named NAME (in any folder) is served HOW:
                                    stall: its headers, then nothing while the client stays;
                                    trickle: 8,192 bytes every 3 seconds; error500: status 500;
                                    reset: the connection is reset once the request is in;
                                    drop: its headers and half of it, then the connection closes
  local_servers.py ftp ROOT USER PW anonymous and USER/PW, both at ROOT, read only
  local_servers.py stall WHEN       an HTTP server that stops answering: "silent" reads the
                                    request and says nothing; "midway" sends the headers of a
                                    file of 1 MB and its first 10,000 bytes; the connection stays open
"""
import functools
import io
import logging
import sys


def serve_http(root, rules):
    import os
    import socket
    import struct
    import time
    from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer

    hows = dict(rule.split("=", 1) for rule in rules)

    class Handler(SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_GET(self):
            how = hows.get(self.path.rsplit("/", 1)[-1])
            if how is None:
                return super().do_GET()
            try:
                getattr(self, "serve_" + how)()
            except (BrokenPipeError, ConnectionResetError):
                pass
            self.close_connection = True

        def file_bytes(self):
            with open(self.translate_path(self.path), "rb") as f:
                return f.read()

        def send_file_headers(self, size):
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            self.wfile.flush()

        def serve_stall(self):
            self.send_file_headers(len(self.file_bytes()))
            self.rfile.read(1)  # until the client goes

        def serve_trickle(self):
            data = self.file_bytes()
            self.send_file_headers(len(data))
            for start in range(0, len(data), 8192):
                self.wfile.write(data[start:start + 8192])
                self.wfile.flush()
                time.sleep(3)

        def serve_error500(self):
            self.send_error(500)

        def serve_reset(self):
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.wfile = io.BytesIO()  # what the handler still flushes goes nowhere

        def serve_drop(self):
            data = self.file_bytes()
            self.send_file_headers(len(data))
            self.wfile.write(data[:len(data) // 2])
            self.wfile.flush()

        def send_header(self, keyword, value):
            # HTTP/1.0 closes the connection at the end, so the size may be left out.
            if keyword.lower() == "content-length" and self.path.startswith("/nolength/"):
                return
            super().send_header(keyword, value)

        def send_head(self):
            targets = {"/redirect/": lambda rest: "/" + rest,
                       "/loop/": lambda rest: self.path,
                       "/elsewhere/": lambda rest: rest.replace("/", "://127.0.0.1/", 1)}
            for prefix, target in targets.items():
                if self.path.startswith(prefix):
                    return self.redirect(target(self.path[len(prefix):]))
            return super().send_head()

        def redirect(self, location):
            # A body of its own, so a client that stops here shows its size.
            body = b"<html>Moved elsewhere</html>"
            self.send_response(302)
            self.send_header("Location", location)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            return io.BytesIO(body)

    server = ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(Handler, directory=root))
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


def serve_ftp(root, user, password):
    from pyftpdlib.authorizers import DummyAuthorizer
    from pyftpdlib.handlers import FTPHandler
    from pyftpdlib.servers import FTPServer

    logging.basicConfig(level=logging.ERROR)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root)
    authorizer.add_user(user, password, root, perm="elr")
    handler = FTPHandler
    handler.authorizer = authorizer
    # A wrong password is answered at once: the server's pause against guessing only slows the tests.
    handler.auth_failed_timeout = 0
    server = FTPServer(("127.0.0.1", 0), handler)
    print("PORT", server.socket.getsockname()[1], flush=True)
    server.serve_forever()


def serve_stall(when):
    import socketserver
    import threading

    class Handler(socketserver.StreamRequestHandler):
        def handle(self):
            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                pass
            if when == "midway":
                self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n" + b"K" * 10000)
                self.wfile.flush()
            threading.Event().wait()

    socketserver.ThreadingTCPServer.daemon_threads = True
    server = socketserver.ThreadingTCPServer(("127.0.0.1", 0), Handler)
    print("PORT", server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    if sys.argv[1] == "http":
        serve_http(sys.argv[2], sys.argv[3:])
    elif sys.argv[1] == "stall":
        serve_stall(sys.argv[2])
    else:
        serve_ftp(sys.argv[2], sys.argv[3], sys.argv[4])
