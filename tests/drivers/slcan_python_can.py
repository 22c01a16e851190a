"""Reads the identity object (0x1018, subindices 1 to 4) of one node over expedited SDO through
python-can's slcan interface and prints each value as eight hexadecimal digits, one a line.

usage: slcan_python_can.py PORT BITRATE NODE
"""
import struct
import sys

import can


def main():
    port, bitrate, node = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    bus = can.interface.Bus(interface="slcan", channel=port, bitrate=bitrate, sleep_after_open=0)
    try:
        for sub in range(1, 5):
            request = bytes([0x40, 0x18, 0x10, sub, 0, 0, 0, 0])
            bus.send(can.Message(arbitration_id=0x600 + node, data=request, is_extended_id=False))
            while True:
                answer = bus.recv(timeout=2.0)
                if answer is None:
                    print("no answer for subindex %d" % sub, file=sys.stderr)
                    return 1
                if answer.arbitration_id == 0x580 + node and answer.data[1:4] == request[1:4]:
                    break
            if answer.data[0] & 0xE0 != 0x40:
                print("subindex %d: not an upload answer: %s" % (sub, answer.data.hex()), file=sys.stderr)
                return 1
            print("%08X" % struct.unpack_from("<I", answer.data, 4))
    finally:
        bus.shutdown()
    return 0


if __name__ == "__main__":
    sys.exit(main())
