"""An independent Parvik three-phase meter (object code 0x7000) on Modbus TCP, for the configuration page's tests.

  pymodbus_meter.py     serves unit 1 on 127.0.0.1, prints the port it listens on, serves until standard input closes

Its configuration registers (holding, from 0): Modbus table 0x0000; external input 0x1001 (tariff selection);
0x5000 Connection 0x4300 (3n-3E), *KTA 5, two spare registers, *KTV 1.00, MD calc settings 15 min (high word);
run-hours threshold 0x50D8 12.50 %; pulse unit, weight and counter from 0x7400. Writes land in the same store.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support"))

from pymodbus.datastore import ModbusSparseDataBlock, ModbusSlaveContext  # noqa: E402

from pymodbus_tcp import serve  # noqa: E402

HOLDING = {
    0x0000: 0,
    0x1001: 0,
    0x5000: 0x4300, 0x5001: 5, 0x5002: 0, 0x5003: 0, 0x5004: 100, 0x5005: 15, 0x5006: 0,
    0x50D8: 1250,
    0x7400: 1, 0x7401: 100, 0x7402: 0, 0x7403: 0,
}

meter = ModbusSlaveContext(hr=ModbusSparseDataBlock(HOLDING), zero_mode=True)
serve({1: meter})
