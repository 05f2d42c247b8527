"""Real Modbus masters against orvel-modbus on the simulated board: Debian's
mbpoll and pymodbus, each writing coil 10 and reading it back as a coil and
as a discrete input, then analog output 1 looped back to input register 1."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from pymodbus.client import ModbusTcpClient
from pymodbus.mei_message import ReadDeviceInformationRequest

import program

SERVER = sys.argv.pop(1)
VERSION = subprocess.run([SERVER, "--version"], capture_output=True, text=True).stdout.split()[-1].encode()


def Server(**options):
    return program.Server(SERVER, **options)


def mbpoll(port, *args, write=()):
    # -0: addresses as the PDU gives them (0-based); -1: one poll only.
    result = subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-p", str(port), "-0", "-1", *args, "127.0.0.1",
                             *write],
                            capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        raise AssertionError(f"mbpoll {args}: {result.stdout}{result.stderr}")
    return dict((int(a), int(v)) for a, v in re.findall(r"^\[(\d+)\]:\s+(-?\d+)", result.stdout, re.M))


class Peers(unittest.TestCase):
    def test_mbpoll(self):
        with Server() as server:
            mbpoll(server.port, "-t", "0", "-r", "10", write=["1"])                # write coil 10
            self.assertEqual(mbpoll(server.port, "-t", "0", "-r", "10"), {10: 1})
            self.assertEqual(mbpoll(server.port, "-t", "1", "-r", "10"), {10: 1})
            mbpoll(server.port, "-t", "4", "-r", "1", write=["4660"])              # holding register 1 = 0x1234
            mbpoll(server.port, "-t", "0", "-r", "48", write=["1"])                # analog outputs on
            self.assertEqual(mbpoll(server.port, "-t", "3", "-r", "1"), {1: 4660})

    def test_pymodbus(self):
        with Server() as server:
            client = ModbusTcpClient("127.0.0.1", port=server.port)
            self.assertTrue(client.connect())
            try:
                self.assertFalse(client.write_coil(10, True, slave=1).isError())
                self.assertEqual(client.read_coils(10, 1, slave=1).bits[0], True)
                self.assertEqual(client.read_discrete_inputs(10, 1, slave=1).bits[0], True)
                self.assertFalse(client.write_register(1, 0x1234, slave=1).isError())
                self.assertFalse(client.write_coil(48, True, slave=1).isError())
                self.assertEqual(client.read_input_registers(1, 1, slave=1).registers, [4660])
                self.assertFalse(client.write_coils(0, [True, False, True], slave=1).isError())
                self.assertEqual(client.read_coils(0, 3, slave=1).bits[:3], [True, False, True])
                self.assertFalse(client.write_registers(2, [7, 8], slave=1).isError())
                self.assertEqual(client.read_holding_registers(0, 4, slave=1).registers, [0, 0x1234, 7, 8])
                identity = client.execute(ReadDeviceInformationRequest(read_code=1, object_id=0, unit=1))
                self.assertFalse(identity.isError())
                self.assertEqual(identity.information, {0: b"orvel", 1: b"orvel-modbus", 2: VERSION})
                refused = client.read_coils(0, 1, slave=17)
                self.assertTrue(refused.isError())
                self.assertEqual(refused.exception_code, 0x0A)
            finally:
                client.close()


    def test_boards_from_the_configuration_file(self):
        with tempfile.TemporaryDirectory() as folder:
            config = os.path.join(folder, "orvel.ini")
            with open(config, "w") as file:
                file.write("# the rig\nboard 2 = 0x340\n")
            with Server(boards=(), env={**os.environ, "ORVEL_CONFIG": config}) as server:
                client = ModbusTcpClient("127.0.0.1", port=server.port)
                self.assertTrue(client.connect())
                try:
                    self.assertFalse(client.write_coil(3, True, slave=3).isError())    # board 2 is unit 3
                    self.assertEqual(client.read_discrete_inputs(3, 1, slave=3).bits[0], True)
                    self.assertEqual(client.read_coils(3, 1, slave=1).exception_code, 0x0A)
                finally:
                    client.close()


if __name__ == "__main__":
    unittest.main()
