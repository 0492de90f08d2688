"""Independent Modbus TCP server for the breaker tests: pymodbus with a breaker of the second register layout.

Unit 3 has only the registers such a breaker has (sparse blocks): a read that touches any other address gets
exception 2, as from the device, so the version register and the residual-current trip data are absent.
Prints the port it listens on, then serves until standard input closes.
"""
import os
import sys

from pymodbus.datastore import ModbusSlaveContext, ModbusSparseDataBlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pymodbus_tcp import serve  # noqa: E402


def span(first, values):
    return {first + i: v for i, v in enumerate(values)}


def breaker():
    inputs = {}
    inputs.update(span(20480, [10, 11, 12, 1, 0, 30]))              # I1 I2 I3 IN Ig Id
    inputs.update(span(20512, [0] * 10))                              # THD
    inputs.update(span(20532, [0, 100, 0, 7, 0, 0, 0, 30, 0, 4]))    # *Ea+ *Ea- -3 *Er+ *Er-
    inputs.update(span(16387, [250]))                                  # Inom
    inputs.update(span(28672, [1]))                                    # Trips I
    inputs.update(span(29194, [7, 8, 0, 9, 10, 11, 0, 0, 0, 0, 85, 0, 0, 0, 0x1000, 0]))  # Trips O² ... *Trip D1p²
    inputs.update(span(29410, [80, 3, 2] + [0] * 19))                 # *Overl Th², *Overl T², Overl Op² ...
    inputs.update(span(32768, [25]))                                   # Temp, #CommTest
    discrete = {}
    discrete.update(span(16384, [False, True, False]))                 # *Open *Closed *Tripped
    discrete.update(span(28672, [False, False, False]))
    discrete.update(span(29184, [False] * 5))
    return ModbusSlaveContext(
        co=ModbusSparseDataBlock({0: False}),
        di=ModbusSparseDataBlock(discrete),
        hr=ModbusSparseDataBlock({0: 0}),
        ir=ModbusSparseDataBlock(inputs),
        zero_mode=True,
    )


serve({3: breaker()})
