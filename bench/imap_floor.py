#!/usr/bin/env python3
"""imap_floor.py PORT USER PASSWORD

The floor of an IMAP clean: every command in one write, before any reply, the greeting's
included: LOGIN, SELECT INBOX, UID STORE 1:* +FLAGS.SILENT (\\Deleted), EXPUNGE, LOGOUT; then the
replies are read until LOGOUT's tagged answer. Nothing is checked on the way: no client can do
less. Prints "wall <seconds>" from connect to that answer, and "deleted <n>": the untagged
EXPUNGE responses seen, one a message removed, so that the benchmark can hold the floor to what
it did."""
import socket
import sys
import time


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    start = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", port))
    sock.sendall(
        b"f1 LOGIN \"%s\" \"%s\"\r\nf2 SELECT INBOX\r\nf3 UID STORE 1:* +FLAGS.SILENT (\\Deleted)\r\n"
        b"f4 EXPUNGE\r\nf5 LOGOUT\r\n" % (user.encode(), password.encode()))
    pending = b""
    expunged = 0
    while True:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        data = pending + chunk
        cut = data.rfind(b"\n") + 1  # whole lines only: a line may straddle two reads
        whole, pending = data[:cut], data[cut:]
        expunged += whole.count(b" EXPUNGE\r\n")
        if whole.startswith(b"f5 ") or b"\nf5 " in whole:
            break
    wall = time.monotonic() - start
    sock.close()
    print("wall %.6f deleted %d" % (wall, expunged))


if __name__ == "__main__":
    main()
