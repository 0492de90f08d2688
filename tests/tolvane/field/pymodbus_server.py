"""Independent Modbus TCP server for the client tests: pymodbus serving a known datastore on 127.0.0.1.

Prints the port it listens on, then serves until standard input closes.
Units 1 and 17; for address i of unit u:
  coils i % 3 == 0, discrete inputs i % 5 == 1, holding u * 1000 + i, input 0xF000 | i (addresses 0..99).
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 100


def unit_context(unit):
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [i % 5 == 1 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [unit * 1000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [0xF000 | i for i in range(SIZE)]),
        zero_mode=True,
    )


async def main():
    # Exception replies and the cancelled handlers at shutdown are expected; keep the test output clean.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    context = ModbusServerContext(slaves={u: unit_context(u) for u in (1, 17)}, single=False)
    server = ModbusTcpServer(context, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print(server.server.sockets[0].getsockname()[1], flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    task.cancel()


asyncio.run(main())
