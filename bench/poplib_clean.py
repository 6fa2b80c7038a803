#!/usr/bin/env python3
"""poplib_clean.py PORT USER PASSWORD

What a user would write with Python's poplib: log in on 127.0.0.1, STAT, one DELE after the
other, QUIT. Prints "wall <seconds>" from connect to the reply to QUIT."""
import poplib
import sys
import time


def main():
    port, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    start = time.monotonic()
    pop = poplib.POP3("127.0.0.1", port)
    pop.user(user)
    pop.pass_(password)
    count, _size = pop.stat()
    for number in range(1, count + 1):
        pop.dele(number)
    pop.quit()
    print("wall %.6f" % (time.monotonic() - start))


if __name__ == "__main__":
    main()
