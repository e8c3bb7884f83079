#!/usr/bin/env python3
"""A TCP proxy on 127.0.0.1 that holds every chunk D ms in each direction.

Stands in for a distant server where netem is not available: a request and
its answer each wait D ms, so a round trip costs 2*D. Order is kept: per
direction one reader queues (due time, bytes) and one writer sleeps until each
chunk is due. Loopback only, and it exits after --seconds.

  delay_proxy.py --target 127.0.0.1:PORT [--delay-ms 25] [--seconds 600]

Prints the port it listens on (one line), then serves until the time is up.
"""
import argparse
import asyncio
import ipaddress
import sys

CHUNK = 64 * 1024
QUEUED_CHUNKS = 1024  # at most 64 MiB held per direction


def loopback_target(text):
    host, _, port = text.rpartition(":")
    host = host.strip("[]")
    if host == "localhost":
        host = "127.0.0.1"
    try:
        if not ipaddress.ip_address(host).is_loopback:
            raise ValueError
        return host, int(port)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a loopback HOST:PORT: {text}")


async def pipe(reader, writer, delay):
    loop = asyncio.get_running_loop()
    queue = asyncio.Queue(QUEUED_CHUNKS)

    async def receive():
        try:
            while data := await reader.read(CHUNK):
                await queue.put((loop.time() + delay, data))
        except ConnectionError:
            pass
        await queue.put((loop.time() + delay, b""))

    async def send():
        try:
            while True:
                due, data = await queue.get()
                await asyncio.sleep(max(0.0, due - loop.time()))
                if not data:
                    if writer.can_write_eof():
                        writer.write_eof()
                    return
                writer.write(data)
                await writer.drain()
        except ConnectionError:
            pass

    receiver = asyncio.ensure_future(receive())
    try:
        await send()
    finally:
        receiver.cancel()


async def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--target", type=loopback_target, required=True)
    parser.add_argument("--delay-ms", type=float, default=25.0)
    parser.add_argument("--port", type=int, default=0, help="port to listen on (0: a free one)")
    parser.add_argument("--seconds", type=float, default=600.0, help="lifetime (at most 3600)")
    args = parser.parse_args()
    if not 0 < args.seconds <= 3600 or args.delay_ms < 0:
        parser.error("--seconds must be in (0, 3600] and --delay-ms not negative")
    delay = args.delay_ms / 1000.0

    async def handle(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection(*args.target)
        except OSError:
            client_writer.close()
            return
        try:
            await asyncio.gather(pipe(client_reader, server_writer, delay),
                                 pipe(server_reader, client_writer, delay))
        finally:
            for writer in (client_writer, server_writer):
                writer.close()

    server = await asyncio.start_server(handle, "127.0.0.1", args.port)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        try:
            await asyncio.wait_for(server.serve_forever(), args.seconds)
        except asyncio.TimeoutError:
            pass


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(130)
