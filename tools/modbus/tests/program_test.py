"""orvel-modbus as a program: every stop signal leaves the boards as
--safe-on-exit says, and soon, even while a client attacks; a coil write keeps
what another program switched; a board that cannot be reached answers 0x0B;
time-outs, --allow, bases and configuration files it cannot use are refused
with exit 2 and a message saying why.

    program_test.py path/to/orvel-modbus path/to/orvel
"""
import os
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from pymodbus.client import ModbusTcpClient

import program

SERVER = sys.argv.pop(1)
TOOL = sys.argv.pop(1)
STOP_BOUND = 1.0   # seconds from a stop signal to the boards left safe, at most (measured: a few ms)


def tool(env, *arguments):
    """The orvel tool, another program on the same simulated machine."""
    return subprocess.run([TOOL, "--base", "0x300", *arguments], env=env, capture_output=True, text=True,
                          timeout=30)


def group(env, number):
    return int(tool(env, "group", str(number)).stdout.split(":")[1], 16)


def refused(*arguments, env=None):
    """Runs the server with `arguments`; its exit code and message (it must not start)."""
    result = subprocess.run([SERVER, "--listen", "127.0.0.1:0", *arguments], capture_output=True, text=True,
                            timeout=10, env=env)
    return result.returncode, result.stderr


def frame(unit, pdu):
    return struct.pack(">HHHB", 1, 0, len(pdu) + 1, unit) + pdu


class SharedMachine(unittest.TestCase):
    def setUp(self):
        self.env = program.shared_machine(f"orvel-modbus-{self.id().rsplit('.', 1)[-1]}")

    def tearDown(self):
        program.remove_machine(self.env)

    def connect(self, server):
        client = ModbusTcpClient("127.0.0.1", port=server.port)
        self.assertTrue(client.connect())
        self.addCleanup(client.close)
        return client


class Stopping(SharedMachine):
    def stopped_by(self, number, attack=None):
        with program.Server(SERVER, arguments=["--safe-on-exit"], env=self.env) as server:
            client = self.connect(server)
            self.assertFalse(client.write_coil(3, True, slave=1).isError())
            self.assertEqual(group(self.env, 0), 0x08)
            if attack:
                attack(server.port)
            sent = time.monotonic()
            server.process.send_signal(number)
            code = server.process.wait(timeout=10)
            server.stop()
        self.assertEqual(code, 0, server.lines())
        self.assertIn("orvel-modbus: boards left in the safe state", server.lines())
        took = server.logged("boards left in the safe state") - sent
        self.assertEqual(group(self.env, 0), 0x00, "relay 3 off")
        self.assertLess(took, STOP_BOUND)
        return took

    def test_each_stop_signal_leaves_the_boards_safe(self):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=number.name):
                took = self.stopped_by(number)
                print(f"{number.name}: boards safe in {took * 1000:.0f} ms", file=sys.stderr)

    def test_a_stop_acts_on_time_while_a_client_sends_a_frame_a_byte_at_a_time(self):
        slow = []

        def attack(port):
            s = socket.create_connection(("127.0.0.1", port))
            slow.append(s)
            s.sendall(frame(1, b"\x04\x00\x0c"))   # the frame's last two bytes never come
        took = self.stopped_by(signal.SIGTERM, attack)
        print(f"SIGTERM beside a slow sender: boards safe in {took * 1000:.0f} ms", file=sys.stderr)
        slow[0].close()

    def test_a_stop_acts_on_time_while_a_client_reads_no_replies(self):
        flood = []

        def attack(port):
            s = socket.create_connection(("127.0.0.1", port))
            s.setblocking(False)
            flood.append(s)
            burst = frame(1, b"\x03\x00\x00\x00\x05") * 100
            end = time.monotonic() + 0.5
            while time.monotonic() < end:
                try:
                    s.send(burst)
                except BlockingIOError:
                    time.sleep(0.005)
                except OSError:
                    break   # dropped
        took = self.stopped_by(signal.SIGTERM, attack)
        print(f"SIGTERM beside a non-reader: boards safe in {took * 1000:.0f} ms", file=sys.stderr)
        flood[0].close()


class BoardAsItIs(SharedMachine):
    def test_a_coil_write_keeps_what_was_on_before_and_what_another_program_switched(self):
        tool(self.env, "group", "0", "255")
        with program.Server(SERVER, env=self.env) as server:
            client = self.connect(server)
            self.assertFalse(client.write_coil(0, True, slave=1).isError())
            self.assertEqual(group(self.env, 0), 0xFF)
            tool(self.env, "relay", "6", "off")                       # another program, meanwhile
            self.assertFalse(client.write_coils(1, [False, True], slave=1).isError())
            self.assertEqual(group(self.env, 0), 0xBD)
            self.assertEqual(client.read_coils(0, 8, slave=1).bits, [True, False, True, True, True, True, False, True])

    def test_a_board_whose_range_is_refused_is_logged_and_answers_0x0B(self):
        # The first server holds 0x300..0x31F; the second's board at 0x310 overlaps it.
        with program.Server(SERVER, env=self.env) as first, \
                program.Server(SERVER, boards=("--board", "0=0x310", "--board", "1=0x340"), env=self.env) as second:
            self.assertIn("orvel-modbus: board 0 at 0x310 is unit 1; faults: ports not claimed (cannot be reached: "
                          "its requests are answered with exception 0x0B)", second.lines())
            client = self.connect(second)
            self.assertEqual(client.write_coil(3, True, slave=1).exception_code, 0x0B)
            self.assertEqual(client.read_coils(3, 1, slave=1).exception_code, 0x0B)
            self.assertFalse(client.write_coil(3, True, slave=2).isError(), "board 1 is served")
            self.assertEqual(group(self.env, 0), 0x00, "nothing reached the board at 0x300")
            first.stop()


class Refusals(unittest.TestCase):
    def test_time_outs_that_are_not_numbers_negative_or_too_long(self):
        for option in ("--comm-timeout", "--idle-timeout"):
            for value in ("nan", "NaN", "inf", "-1", "0", "0.05", "86401", "1e300", "2s", ""):
                with self.subTest(option=option, value=value):
                    code, message = refused("--board", "0=0x300", option, value)
                    self.assertEqual(code, 2, message)
                    self.assertIn("0.1 to 86400 seconds", message)
        with program.Server(SERVER, arguments=["--comm-timeout", "0.1", "--idle-timeout", "86400"]):
            pass

    def test_allow_prefixes_written_plainly(self):
        for network in ("127.0.0.2/-0", "127.0.0.2/+8", "127.0.0.2/ 8", "127.0.0.2/33", "127.0.0.2/008", "127.0.0.2/",
                        "+127.0.0.1", "127.0.0.1 "):
            with self.subTest(network=network):
                code, message = refused("--board", "0=0x300", "--allow", network)
                self.assertEqual(code, 2, message)
                self.assertIn("is not an IPv4 network", message)

    def test_a_base_of_twenty_digits_is_a_number_out_of_range(self):
        code, message = refused("--board", "0=99999999999999999999")
        self.assertEqual(code, 2)
        self.assertIn("does not fit (0x100 to 0xFFE0", message)
        self.assertNotIn("not a number", message)

    def test_a_connection_reset_before_it_is_taken_is_not_logged_as_refused(self):
        with program.Server(SERVER) as server:
            for _ in range(50):
                s = socket.create_connection(("127.0.0.1", server.port))
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))   # close with a reset
                s.close()
            client = ModbusTcpClient("127.0.0.1", port=server.port)
            self.assertTrue(client.connect())
            self.assertFalse(client.read_coils(0, 1, slave=1).isError())
            client.close()
        self.assertFalse([line for line in server.lines() if "refused" in line])


class Configuration(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvel-modbus-config-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.folder])

    def refused_config(self, path):
        code, message = refused(env={**os.environ, "ORVEL_CONFIG": path})
        self.assertEqual(code, 2, message)
        self.assertIn(path, message)
        return message

    def test_a_fifo_is_refused_without_waiting_for_a_writer(self):
        fifo = os.path.join(self.folder, "orvel.ini")
        os.mkfifo(fifo)
        self.assertIn("is a FIFO, not a regular file", self.refused_config(fifo))

    def test_an_endless_device_is_refused_without_reading_it(self):
        self.assertIn("is a device, not a regular file", self.refused_config("/dev/zero"))

    def test_a_directory_is_refused(self):
        self.assertIn("is a directory, not a file", self.refused_config(self.folder))

    def test_a_file_past_64_KiB_is_refused(self):
        big = os.path.join(self.folder, "orvel.ini")
        with open(big, "w") as file:
            file.write("# a comment\n" * 6000)
        self.assertIn("is larger than 64 KiB", self.refused_config(big))

    def test_a_byte_order_mark_is_read_past(self):
        config = os.path.join(self.folder, "orvel.ini")
        with open(config, "w", encoding="utf-8-sig") as file:
            file.write("board 2 = 0x340\n")
        with program.Server(SERVER, boards=(), env={**os.environ, "ORVEL_CONFIG": config}) as server:
            self.assertIn("orvel-modbus: board 2 at 0x340 is unit 3; faults: none", server.lines())


class LogFile(SharedMachine):
    STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC "

    @staticmethod
    def text(log):
        if not os.path.exists(log):
            return ""
        with open(log) as file:
            return file.read()

    def serve_once(self, log):
        """A server logging to `log` until SIGTERM once it listens; its exit code and stderr."""
        before = self.text(log).count("listening on")
        process = subprocess.Popen([SERVER, "--listen", "127.0.0.1:0", "--board", "0=0x300", "--safe-on-exit",
                                    "--log", log], stderr=subprocess.PIPE, text=True, env=self.env)
        end = time.monotonic() + 10
        while time.monotonic() < end and process.poll() is None and self.text(log).count("listening on") == before:
            time.sleep(0.02)
        process.terminate()
        _, errors = process.communicate(timeout=10)
        return process.returncode, errors

    def test_log_lines_go_to_the_file_appended_each_with_its_time(self):
        folder = tempfile.mkdtemp(prefix="orvel-modbus-log-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        log = os.path.join(folder, "orvel-modbus.log")
        for _ in range(2):
            code, errors = self.serve_once(log)
            self.assertEqual((code, errors), (0, ""))
        lines = self.text(log).splitlines()
        one_run = ["board 0 at 0x300 is unit 1; faults: none", "listening on 127.0.0.1:",
                   "boards left in the safe state", "stopped"]
        self.assertEqual(len(lines), 2 * len(one_run), lines)
        for line, expected in zip(lines, one_run * 2):
            self.assertRegex(line, "^" + self.STAMP + re.escape(expected))

    def test_a_log_that_cannot_be_opened_is_refused(self):
        code, message = refused("--board", "0=0x300", "--log", "/nonexistent-orvel-folder/orvel-modbus.log")
        self.assertEqual(code, 2, message)
        self.assertIn("cannot open the log /nonexistent-orvel-folder/orvel-modbus.log", message)

    def test_there_is_no_service_option_on_linux(self):
        code, message = refused("--board", "0=0x300", "--service")
        self.assertEqual(code, 2, message)
        self.assertIn("--service", message)


if __name__ == "__main__":
    unittest.main()
