"""Serving pymodbus units on a loopback port for the length of a test.

serve() prints the port it listens on, then serves until standard input closes (the test's end).
A script of the source tree imports it with:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusServerContext
from pymodbus.server.async_io import ModbusTcpServer


async def _serve(units):
    # Exception replies and the cancelled handlers at shutdown are expected; keep the test output clean.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    context = ModbusServerContext(slaves=units, single=False)
    server = ModbusTcpServer(context, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    task.cancel()


def serve(units):
    """units: unit id -> ModbusSlaveContext."""
    asyncio.run(_serve(units))
