"""Independent Modbus TCP server for the client tests: pymodbus serving a known datastore on 127.0.0.1.

Prints the port it listens on, then serves until standard input closes.
Units 1 and 17; for address i of unit u:
  coils i % 3 == 0, discrete inputs i % 5 == 1, holding u * 1000 + i, input 0xF000 | i (addresses 0..99).
"""
import os
import sys

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusSlaveContext

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pymodbus_tcp import serve  # noqa: E402

SIZE = 100


def unit_context(unit):
    return ModbusSlaveContext(
        co=ModbusSequentialDataBlock(0, [i % 3 == 0 for i in range(SIZE)]),
        di=ModbusSequentialDataBlock(0, [i % 5 == 1 for i in range(SIZE)]),
        hr=ModbusSequentialDataBlock(0, [unit * 1000 + i for i in range(SIZE)]),
        ir=ModbusSequentialDataBlock(0, [0xF000 | i for i in range(SIZE)]),
        zero_mode=True,
    )


serve({u: unit_context(u) for u in (1, 17)})
