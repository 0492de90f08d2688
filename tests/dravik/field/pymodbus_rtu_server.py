"""Independent Modbus RTU slave for the serial master tests: pymodbus serving a known datastore on a device.

Usage: pymodbus_rtu_server.py DEVICE. Prints "ready" once the device is open, then serves until standard input
closes. Slave 1; for address i (0..99): coils i % 3 == 0, discrete inputs i % 5 == 1, holding 1000 + i,
input 0xF000 | i.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusSerialServer
from pymodbus.transaction import ModbusRtuFramer

SIZE = 100


async def main():
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    slave = ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [i % 5 == 1 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [1000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [0xF000 | i for i in range(SIZE)]),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves={1: slave}, single=False)
    server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=sys.argv[1], baudrate=38400)
    await server.start()
    if server.transport is None:
        sys.exit(1)
    print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()


asyncio.run(main())
