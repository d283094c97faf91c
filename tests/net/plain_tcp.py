#!/usr/bin/env python3
"""Plain TCP peers for the network test, beside the control over the same emulated link.

  plain_tcp.py recv ADDR DIR     listens on ADDR (port 0: a free one, printed as
                                 "listening ADDR:PORT"); each connection sends one file
                                 (8-byte size, then the bytes), which is written to DIR,
                                 flushed to disk, and answered with one byte
  plain_tcp.py send ADDR PORT FILE
                                 sends FILE that way and prints "seconds S" from the
                                 connect to the answer
  plain_tcp.py sink ADDR         listens as recv does and discards whatever arrives
  plain_tcp.py flood ADDR PORT SECONDS
                                 sends as fast as the link takes it for SECONDS, with
                                 CUBIC
  plain_tcp.py echo ADDR         listens as recv does and sends back every byte
  plain_tcp.py rtt ADDR PORT N   sends one byte N times to an echo peer and prints
                                 "rtt_ms M", the median round trip
"""
import os
import socket
import struct
import sys
import threading
import time

PIECE = 1 << 16


def listen(addr):
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind((addr, 0))
    server.listen(8)
    print("listening %s:%d" % (addr, server.getsockname()[1]), flush=True)
    return server


def read_exact(conn, n):
    data = bytearray()
    while len(data) < n:
        piece = conn.recv(min(PIECE, n - len(data)))
        if not piece:
            raise EOFError
        data += piece
    return bytes(data)


def receive_one(conn, folder, number):
    with conn:
        size = struct.unpack("<Q", read_exact(conn, 8))[0]
        path = os.path.join(folder, "file%d" % number)
        with open(path, "wb") as out:
            left = size
            while left:
                piece = conn.recv(min(PIECE * 4, left))
                if not piece:
                    raise EOFError
                out.write(piece)
                left -= len(piece)
            out.flush()
            os.fsync(out.fileno())
        conn.sendall(b"k")


def recv_main(addr, folder):
    server = listen(addr)
    number = 0
    while True:
        conn, _ = server.accept()
        number += 1
        threading.Thread(target=receive_one, args=(conn, folder, number), daemon=True).start()


def sink_main(addr):
    server = listen(addr)

    def drain(conn):
        with conn:
            while conn.recv(PIECE * 4):
                pass

    while True:
        conn, _ = server.accept()
        threading.Thread(target=drain, args=(conn,), daemon=True).start()


def send_main(addr, port, path):
    size = os.path.getsize(path)
    start = time.monotonic()
    with socket.create_connection((addr, int(port))) as conn, open(path, "rb") as source:
        conn.sendall(struct.pack("<Q", size))
        while True:
            piece = source.read(PIECE)
            if not piece:
                break
            conn.sendall(piece)
        if conn.recv(1) != b"k":
            sys.exit("plain_tcp: no answer")
    print("seconds %.3f" % (time.monotonic() - start), flush=True)


def flood_main(addr, port, seconds):
    end = time.monotonic() + float(seconds)
    block = b"\0" * PIECE
    conn = socket.socket()
    # CUBIC, as a Windows machine's upload would use, fills a queue where it finds one (the
    # machine's default may keep queues short on purpose).
    conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_CONGESTION, b"cubic")
    conn.connect((addr, int(port)))
    with conn:
        while time.monotonic() < end:
            conn.sendall(block)


def echo_main(addr):
    server = listen(addr)

    def answer(conn):
        with conn:
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while True:
                data = conn.recv(PIECE)
                if not data:
                    return
                conn.sendall(data)

    while True:
        conn, _ = server.accept()
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


def rtt_main(addr, port, count):
    times = []
    with socket.create_connection((addr, int(port))) as conn:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        for _ in range(int(count)):
            start = time.monotonic()
            conn.sendall(b"x")
            if conn.recv(1) != b"x":
                sys.exit("plain_tcp: no echo")
            times.append((time.monotonic() - start) * 1000)
            time.sleep(0.2)
    times.sort()
    print("rtt_ms %.0f" % times[len(times) // 2], flush=True)


if __name__ == "__main__":
    verbs = {"recv": (recv_main, 2), "sink": (sink_main, 1), "send": (send_main, 3), "flood": (flood_main, 3),
             "echo": (echo_main, 1), "rtt": (rtt_main, 3)}
    if len(sys.argv) < 2 or sys.argv[1] not in verbs or len(sys.argv) != verbs[sys.argv[1]][1] + 2:
        sys.exit(__doc__)
    verbs[sys.argv[1]][0](*sys.argv[2:])
