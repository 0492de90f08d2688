"""Independent Modbus TCP server for the I/O panel tests: pymodbus with an I/O module (24 inputs, 4 analog
inputs, 6 outputs) at unit 7.

As in the device, the output state word shows each output's contact after every write: its coil, inverted for a
normally-closed output (bit 14 of its configuration word). Every other value stays as written, so a test can read
back exactly what the panel sent.
Prints the port it listens on, then serves until standard input closes.
"""
import os
import sys

from pymodbus.datastore import ModbusSlaveContext, ModbusSparseDataBlock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))
from pymodbus_tcp import serve  # noqa: E402

UNIT = 7
OUTPUT_STATE = 16385        # DOG1
OUTPUT_COILS = range(1, 7)  # DO1 ... DO6
OUTPUT_CONFIG = 24592       # DO1 Cfg ... DO6 Cfg
NORMALLY_CLOSED = 0x4000


def span(first, values):
    return {first + i: v for i, v in enumerate(values)}


class IoModule(ModbusSlaveContext):
    def setValues(self, fc_as_hex, address, values):
        super().setValues(fc_as_hex, address, values)
        if fc_as_hex in (5, 6, 15, 16):
            self.update_output_state()

    def update_output_state(self):
        coils = self.getValues(1, OUTPUT_COILS.start, len(OUTPUT_COILS))
        configs = self.getValues(3, OUTPUT_CONFIG, len(OUTPUT_COILS))
        bits = sum(1 << n for n, (on, cfg) in enumerate(zip(coils, configs)) if bool(on) != bool(cfg & NORMALLY_CLOSED))
        super().setValues(3, OUTPUT_STATE, [bits])


def io_module():
    holding = {}
    holding.update(span(4097, [0x0005, 0x0001]))              # DIG1 DIG2
    holding.update(span(OUTPUT_STATE, [0]))                   # DOG1, set from the coils below
    holding.update(span(32769, [57, 0, 100, 12]))             # AI1 ... AI4
    holding.update(span(12304, [0xFFFD] + [0] * 23))          # DI1 Cfg ... DI24 Cfg
    holding.update(span(OUTPUT_CONFIG, [0x9805, 0x4000, 0, 0, 0, 0]))  # output 2 normally closed
    coils = span(OUTPUT_COILS.start, [False] * len(OUTPUT_COILS))
    module = IoModule(
        co=ModbusSparseDataBlock(coils),
        di=ModbusSparseDataBlock({0: False}),
        hr=ModbusSparseDataBlock(holding),
        ir=ModbusSparseDataBlock({0: 0}),
        zero_mode=True,
    )
    module.update_output_state()
    return module


serve({UNIT: io_module()})
