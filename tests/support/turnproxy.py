#!/usr/bin/env python3
"""Forwards TCP connections on loopback to a server and counts the client's turns.

    turnproxy.py TARGET_PORT [--delay SECONDS] [--log]

Listens on a free loopback port and prints it on the first line of its output. Every
connection accepted is forwarded to 127.0.0.1:TARGET_PORT. A turn starts each time a client
sends after the server has answered it (the first bytes of a connection start one too), so a
client that waits for every answer before it asks again makes one turn per round trip.

With --delay, every chunk read from either side is written to the other that many seconds
later, as a distant network would: a round trip then costs twice the delay.

Commands on standard input, one a line, each answered with one line:
    count    the turns made so far, over every connection
    reset    sets the count to 0 (answers 0)
    idle     waits until no connection is open or 2 seconds pass, then answers the count
With --log, standard error gets the type letter and a little text of each message a client
sends, one line per turn, to see what a turn is made of.
"""

import argparse
import heapq
import itertools
import select
import socket
import sys
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target", type=int)
    parser.add_argument("--delay", type=float, default=0.0)
    parser.add_argument("--log", action="store_true")
    args = parser.parse_args()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    print(listener.getsockname()[1], flush=True)

    peer = {}  # socket -> the socket it forwards to
    is_client = {}  # socket -> True for a client's side
    answered = {}  # client socket -> the server spoke since the client last did
    pending = []  # (time, order, destination, bytes) to write later
    order = itertools.count()
    turns = 0
    idle_since = None  # when an "idle" command came, while it waits
    line = b""

    def close_pair(sock):
        for s in (sock, peer.get(sock)):
            if s is None or s not in peer:
                continue
            peer.pop(s, None)
            is_client.pop(s, None)
            answered.pop(s, None)
            s.close()

    def describe(data):
        # Message types with a little of their text: Q(uery), P(arse), B(ind), E(xecute),
        # S(ync), X (goodbye), or the start-up packet.
        parts = []
        i = 0
        while i + 5 <= len(data):
            kind = chr(data[i])
            length = int.from_bytes(data[i + 1 : i + 5], "big")
            if not kind.isalpha():
                parts.append("startup")
                break
            body = data[i + 5 : i + 1 + length]
            text = ""
            if kind in "QP":
                text = body.replace(b"\0", b" ").decode("utf-8", "replace")[:60]
            parts.append(kind + (":" + text if text else ""))
            i += 1 + length
        return " ".join(parts)

    while True:
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, dest, data = heapq.heappop(pending)
            if dest in peer:
                try:
                    dest.sendall(data)
                except OSError:
                    close_pair(dest)
        if idle_since is not None and (not is_client or now - idle_since > 2):
            print(turns, flush=True)
            idle_since = None
        timeout = None
        if pending:
            timeout = max(0.0, pending[0][0] - now)
        if idle_since is not None:
            timeout = 0.05 if timeout is None else min(timeout, 0.05)
        readable, _, _ = select.select([listener, sys.stdin] + list(peer), [], [], timeout)
        for sock in readable:
            if sock is listener:
                client, _ = listener.accept()
                server = socket.create_connection(("127.0.0.1", args.target))
                for s in (client, server):
                    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                peer[client], peer[server] = server, client
                is_client[client], is_client[server] = True, False
                answered[client] = True
            elif sock is sys.stdin:
                chunk = sys.stdin.buffer.raw.read(4096)
                if not chunk:
                    return
                line += chunk
                while b"\n" in line:
                    command, line = line.split(b"\n", 1)
                    command = command.strip()
                    if command == b"count":
                        print(turns, flush=True)
                    elif command == b"reset":
                        turns = 0
                        print(turns, flush=True)
                    elif command == b"idle":
                        idle_since = time.monotonic()
            elif sock in peer:
                try:
                    data = sock.recv(65536)
                except OSError:
                    data = b""
                dest = peer.get(sock)
                client_side = is_client.get(sock)
                if not data:
                    # Whatever is still on its way goes before the other side hears the end.
                    for _, _, d, b in sorted(p for p in pending if p[2] is dest):
                        try:
                            d.sendall(b)
                        except OSError:
                            pass
                    close_pair(sock)
                    continue
                if client_side:
                    if answered[sock]:
                        turns += 1
                        if args.log:
                            print("turn %d: %s" % (turns, describe(data)), file=sys.stderr,
                                  flush=True)
                    elif args.log:
                        print("        %s" % describe(data), file=sys.stderr, flush=True)
                    answered[sock] = False
                else:
                    answered[dest] = True
                if args.delay:
                    heapq.heappush(pending, (time.monotonic() + args.delay, next(order), dest,
                                             data))
                else:
                    try:
                        dest.sendall(data)
                    except OSError:
                        close_pair(sock)


if __name__ == "__main__":
    main()
