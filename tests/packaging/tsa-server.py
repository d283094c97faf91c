#!/usr/bin/env python3
# tsa-server.py CONFIG: an RFC 3161 time-stamp server on a free loopback port for the
# signing test, answering each request with `openssl ts -reply` (the test's own TSA
# certificate, named in CONFIG). Prints "listening PORT", serves until killed.
import http.server
import os
import subprocess
import sys
import tempfile

config = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            with open(os.path.join(work, "query.tsq"), "wb") as f:
                f.write(query)
            done = subprocess.run(["openssl", "ts", "-reply", "-config", config, "-queryfile",
                                   os.path.join(work, "query.tsq"), "-out", os.path.join(work, "reply.tsr")],
                                  capture_output=True)
            if done.returncode != 0:
                self.send_error(500)
                return
            reply = open(os.path.join(work, "reply.tsr"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
print("listening %d" % server.server_address[1], flush=True)
server.serve_forever()
