#!/usr/bin/env python3
"""imap_floor.py PORT USER PASSWORD COUNT

The floor of an IMAP clean: every command in one write, before any reply: LOGIN, SELECT INBOX,
UID STORE 1:* +FLAGS.SILENT (\\Deleted), EXPUNGE, LOGOUT; then the replies are read until LOGOUT's
tagged answer. Nothing is checked on the way: no client can do less. Prints "wall <seconds>"."""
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
    seen = b""
    while b"\r\nf5 " not in seen:
        chunk = sock.recv(1 << 20)
        if not chunk:
            break
        seen = seen[-64:] + chunk
    sock.close()
    print("wall %.6f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
