#!/usr/bin/env python3
"""A loopback TCP relay in front of a zelkor-server that breaks the link in one chosen way.

    link_fault_proxy.py TARGET_PORT cut BYTES   relays until BYTES have gone towards the
                                                server, then resets both sides (a cut cable)
    link_fault_proxy.py TARGET_PORT mute        relays towards the server, never back: the
                                                server's replies never arrive

It listens on a free port of 127.0.0.1 and prints "listening 127.0.0.1:PORT" once ready,
serves any number of connections and runs until it is killed.
"""
import socket
import struct
import sys
import threading


def reset(sock):
    # A linger of 0 turns close into a reset, as a link that breaks does.
    try:
        sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    except OSError:
        pass
    sock.close()


def serve(client, target_port, mode, limit):
    server = socket.create_connection(("127.0.0.1", target_port))
    done = threading.Event()

    def upstream():
        sent = 0
        try:
            while not done.is_set():
                data = client.recv(65536)
                if not data:
                    break
                if mode == "cut" and sent + len(data) >= limit:
                    server.sendall(data[: limit - sent])
                    break
                server.sendall(data)
                sent += len(data)
        except OSError:
            pass
        done.set()
        reset(client)
        reset(server)

    def downstream():
        try:
            while not done.is_set():
                data = server.recv(65536)
                if not data:
                    break
                if mode != "mute":
                    client.sendall(data)
        except OSError:
            pass

    threading.Thread(target=downstream, daemon=True).start()
    upstream()


def main():
    target_port = int(sys.argv[1])
    mode = sys.argv[2]
    limit = int(sys.argv[3]) if mode == "cut" else 0
    if mode not in ("cut", "mute"):
        sys.exit("link_fault_proxy: mode is cut or mute")
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("listening 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, target_port, mode, limit), daemon=True).start()


if __name__ == "__main__":
    main()
