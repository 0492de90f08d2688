"""Independent Modbus RTU slave standing in for one module of the bus: pymodbus serving the given areas, all zero.

Usage: pymodbus_module_server.py DEVICE SLAVE AREA:START:COUNT...  AREA is co, di, hr or ir; START and COUNT are
decimal. Prints "ready" once the device is open, then serves until standard input closes.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.server.async_io import ModbusSerialServer
from pymodbus.transaction import ModbusRtuFramer


async def main():
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    areas = {"co": {}, "di": {}, "hr": {}, "ir": {}}
    for spec in sys.argv[3:]:
        area, start, count = spec.split(":")
        for address in range(int(start), int(start) + int(count)):
            areas[area][address] = 0
    # An area the module lacks still needs a block; an address no table names answers exception 2.
    blocks = {name: ModbusSparseDataBlock(values or {0xFFFF: 0}) for name, values in areas.items()}
    slave = ModbusSlaveContext(zero_mode=True, **blocks)
    context = ModbusServerContext(slaves={int(sys.argv[2]): slave}, single=False)
    server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=sys.argv[1], baudrate=38400)
    await server.start()
    if server.transport is None:
        sys.exit(1)
    print("ready", flush=True)
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await server.shutdown()


asyncio.run(main())
