#!/usr/bin/env python3
"""imaplib_clean.py PORT USER PASSWORD

What a user would write with Python's imaplib: log in on 127.0.0.1, SELECT INBOX, UID SEARCH ALL,
one UID STORE +FLAGS.SILENT (\\Deleted) after the other, EXPUNGE, LOGOUT. Prints "wall <seconds>"
from connect to the reply to LOGOUT, and "deleted <n>": the messages EXPUNGE said it removed."""
import imaplib
import sys
import time


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    start = time.monotonic()
    imap = imaplib.IMAP4("127.0.0.1", port)
    imap.login(user, password)
    imap.select("INBOX")
    _status, data = imap.uid("SEARCH", None, "ALL")
    for uid in data[0].split():
        imap.uid("STORE", uid, "+FLAGS.SILENT", "(\\Deleted)")
    _status, expunged = imap.expunge()
    imap.logout()
    wall = time.monotonic() - start
    print("wall %.6f deleted %d" % (wall, len([e for e in expunged if e is not None])))


if __name__ == "__main__":
    main()
