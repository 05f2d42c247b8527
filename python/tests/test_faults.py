"""Fault flags, placement, the status port and the empty bus."""
import re
import unittest

import orvel
from orvel import sim

from .support import HEADER, BoardCase, run_python


class FaultTest(unittest.TestCase):
    # Boards of this module that no other test places.
    REFUSED, UNPLACED, MIDWAY = 9, 12, 13

    def test_a_refused_placement_raises_and_every_later_one_too(self):
        board = orvel.Board(self.REFUSED)
        self.assertEqual(board.faults, orvel.Fault(0))
        sim.refuse_registrations()
        try:
            with self.assertRaisesRegex(orvel.PlacementError,
                                        r"board 9 .* refused to claim ports 0x3a0\.\.0x3bf"):
                board.place(0x3A0)
        finally:
            sim.refuse_registrations(False)
        self.assertEqual(board.faults, orvel.Fault.RANGE_NOT_REGISTERED)
        self.assertFalse(board.placed)
        # Granted this time, but the flag is sticky: no telling success apart.
        with self.assertRaisesRegex(orvel.PlacementError, "sticky"):
            board.place(0x3A0)
        with self.assertRaises(orvel.NotPlacedError):
            board.status
        self.assertNotIn(orvel.Fault.DRIVER_NOT_OPEN, board.faults)
        self.assertFalse(orvel.Board(self.REFUSED - 1).faults)

    def test_an_unplaced_board_raises_unless_asked_for_absolute_ports(self):
        board = orvel.Board(self.UNPLACED)
        requests = sim.request_count()
        calls = [lambda: board.status, lambda: board.relays[0], lambda: list(board.relays),
                 lambda: board.groups.__setitem__(0, 1), lambda: board.digitize(0),
                 lambda: board.counters[0], board.reset, board.watchdog.refresh,
                 board.outputs.enable]
        for call in calls:
            with self.assertRaisesRegex(orvel.NotPlacedError,
                                        r"board 12 is not placed: call board.place\(base\)"):
                call()
        self.assertEqual(sim.request_count(), requests)
        # What the library only remembers can be read all the same.
        self.assertEqual(board.faults, orvel.Fault(0))
        self.assertFalse(board.relays.commanded(0))
        # Opted in: the ports from 0 up, where nobody claimed a range (the empty bus).
        absolute = orvel.Board(self.UNPLACED, unplaced=True)
        self.assertEqual(absolute.status, 0xFF)
        # 0xFF has the busy bit: the digitizer never finishes.
        with self.assertRaises(orvel.DigitizeTimeout):
            absolute.digitize(0)
        self.assertEqual(list(absolute.groups), [0xFF] * 6)
        self.assertTrue(all(absolute.relays))

    def test_a_driver_that_fails_midway_or_skips_reads_reads_0(self):
        board = orvel.Board(self.MIDWAY)
        board.place(0x3C0)
        board.groups[2] = 0x81
        sim.skip_reads()
        try:
            self.assertEqual(board.groups[2], 0)
        finally:
            sim.skip_reads(False)
        self.assertEqual(board.groups[2], 0x81)
        sim.fail_requests_after(1)   # the counter's select goes out, its reads fail
        try:
            self.assertEqual(board.counters[1], 0)
        finally:
            sim.fail_requests(False)
        self.assertEqual(board.groups[2], 0x81)

    def test_without_the_driver_every_board_says_so_and_none_is_placed(self):
        # The library opens its driver handles when it loads: a process of its own.
        done = run_python("""
            from orvel import sim
            sim.set_driver_present(False)
            import orvel
            print([int(orvel.Board(i).faults) for i in range(16)])
            print(sim.open_handle_count())
            try:
                orvel.Board(0, base=0x300)
            except orvel.PlacementError as e:
                print(e)
            print(orvel.Board(0).faults)
            """)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [
            str([0x02] * 16), "0",
            "board 0 cannot be placed at 0x300: the WINDRVR driver did not open when the "
            "library loaded (Fault.DRIVER_NOT_OPEN); is it installed?",
            "RANGE_NOT_REGISTERED|DRIVER_NOT_OPEN"])


class FaultFlagsTest(unittest.TestCase):
    def test_the_flags_name_their_bits(self):
        F = orvel.Fault
        for flags, text in [(F(0), "no faults"), (F(1), "RANGE_NOT_REGISTERED"),
                            (F(3), "RANGE_NOT_REGISTERED|DRIVER_NOT_OPEN"),
                            (F(4), "PORT_ACCESS_FAILED"), (F(0x0A), "DRIVER_NOT_OPEN|0x8")]:
            with self.subTest(text):
                self.assertEqual(str(flags), text)
                self.assertEqual(f"{flags}", text)
        self.assertEqual(f"{F(3):#04x}", "0x03")
        self.assertFalse(F(0))

    @unittest.skipUnless(HEADER.is_file(), "the C header is not beside this package")
    def test_the_bits_are_those_of_the_header(self):
        declared = dict(re.findall(r"#define ORVEL_FAULT_(\w+) (0x[0-9A-Fa-f]+)",
                                   HEADER.read_text()))
        self.assertEqual({name: int(bit, 16) for name, bit in declared.items()},
                         {str(flag.name): int(flag) for flag in orvel.Fault})


class StatusTest(BoardCase):
    index = 1
    base = 0x320

    def test_status_is_one_read_of_the_status_port(self):
        self.assertEqual(self.assertTraffic([self.read(11, 0x00)], lambda: self.board.status), 0)

    def test_status_shows_the_converter_busy(self):
        sim.set_busy_reads(self.base, 205)
        self.board.digitize(raise_on_timeout=False)   # 201 of the 205 busy reads
        self.assertEqual([self.board.status for _ in range(5)], [0x02] * 4 + [0x00])

    def test_placing_claims_the_ports_through_the_board_handle(self):
        # Moving a board releases its range before claiming the new one.
        with sim.traffic() as lines:
            self.board.place(0x340)
        self.board.place(self.base)
        self.assertEqual(len(lines), 2, lines)
        self.assertTrue(lines[0].startswith(f"unreg {self.h} "), lines)
        self.assertTrue(lines[1].startswith(f"reg {self.h} [io 0x340 len 32] -> card"), lines)


if __name__ == "__main__":
    unittest.main()
