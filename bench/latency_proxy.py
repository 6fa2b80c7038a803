#!/usr/bin/env python3
"""latency_proxy.py TARGET-PORT DELAY-MS

A TCP relay on 127.0.0.1 that holds every chunk DELAY-MS milliseconds in each direction before
passing it on, as a link with twice that round trip would; it adds no bandwidth limit. Prints
its own port on the first line, then relays until it is killed."""
import asyncio
import collections
import socket
import sys


async def pipe(reader, writer, delay):
    """Copies reader to writer, each chunk due `delay` seconds after it was read, in order."""
    loop = asyncio.get_running_loop()
    queue = collections.deque()
    arrived = asyncio.Event()
    done = False

    async def forward():
        while queue or not done:
            if not queue:
                arrived.clear()
                await arrived.wait()
                continue
            due, data = queue[0]
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            queue.popleft()
            if data is None:
                break
            writer.write(data)
            await writer.drain()
        if writer.can_write_eof():
            writer.write_eof()

    sender = asyncio.ensure_future(forward())
    try:
        while True:
            data = await reader.read(65536)
            queue.append((loop.time() + delay, data or None))
            arrived.set()
            if not data:
                break
    except (ConnectionError, OSError):
        queue.append((loop.time() + delay, None))
        arrived.set()
    done = True
    try:
        await sender
    except (ConnectionError, OSError):
        pass


async def main():
    target, delay = int(sys.argv[1]), float(sys.argv[2]) / 1000.0

    async def relay(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target)
        except OSError:
            client_writer.close()
            return
        for w in (client_writer, server_writer):
            w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        await asyncio.gather(pipe(client_reader, server_writer, delay),
                             pipe(server_reader, client_writer, delay))
        for w in (client_writer, server_writer):
            w.close()

    server = await asyncio.start_server(relay, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
