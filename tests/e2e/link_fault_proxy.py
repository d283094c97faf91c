#!/usr/bin/env python3
"""A loopback TCP relay in front of a zelkor-server that breaks the link in one chosen way.

    link_fault_proxy.py TARGET_PORT cut BYTES   relays until BYTES have gone towards the
                                                server, then resets both sides (a cut cable)
    link_fault_proxy.py TARGET_PORT cutonce BYTES  as cut, and then takes no connection
                                                any more (a server that stays unreachable)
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


def serve(client, target_port, mode, limit, listener):
    server = socket.create_connection(("127.0.0.1", target_port))
    done = threading.Event()

    def upstream():
        sent = 0
        try:
            while not done.is_set():
                data = client.recv(65536)
                if not data:
                    break
                if mode in ("cut", "cutonce") and sent + len(data) >= limit:
                    server.sendall(data[: limit - sent])
                    if mode == "cutonce":
                        # Stops listening (close alone would leave the socket to the thread
                        # waiting in accept): later connects are refused.
                        listener.shutdown(socket.SHUT_RDWR)
                        listener.close()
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
    if mode not in ("cut", "cutonce", "mute"):
        sys.exit("link_fault_proxy: mode is cut, cutonce or mute")
    limit = int(sys.argv[3]) if mode != "mute" else 0
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    print("listening 127.0.0.1:%d" % listener.getsockname()[1], flush=True)
    while True:
        try:
            client, _ = listener.accept()
        except OSError:  # closed after a cut: the relay stays up, unreachable, until killed
            threading.Event().wait()
        threading.Thread(target=serve, args=(client, target_port, mode, limit, listener), daemon=True).start()


if __name__ == "__main__":
    main()
