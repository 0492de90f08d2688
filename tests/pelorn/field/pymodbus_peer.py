"""Independent Modbus server for the meter-link tests: pymodbus serving a known datastore.

  pymodbus_peer.py tcp            serves Modbus TCP on 127.0.0.1, prints the port it listens on
  pymodbus_peer.py rtu PATH BAUD  serves Modbus RTU (8N1) on the serial device PATH, prints "ready"

Serves until standard input closes. Units 1 and 17; for address i of unit u (addresses 0..99):
  coils i % 3 == 0, discrete inputs i % 5 == 1, holding u * 1000 + i, input 0xF000 | i.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusSerialServer, ModbusTcpServer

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
    if sys.argv[1] == "tcp":
        server = ModbusTcpServer(context, address=("127.0.0.1", 0))
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        print(server.server.sockets[0].getsockname()[1], flush=True)
    else:
        server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=sys.argv[2], baudrate=int(sys.argv[3]),
                                    bytesize=8, parity="N", stopbits=1, ignore_missing_slaves=True)
        await server.start()
        task = None
        print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()
    if task:
        task.cancel()


asyncio.run(main())
