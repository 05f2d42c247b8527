"""Fault flags, the status port and the empty bus."""
import unittest

import orvel
from orvel import sim

from .support import BoardCase, run_python


class FaultTest(unittest.TestCase):
    # Boards of this module that no other test places.
    REFUSED, UNPLACED, MIDWAY = 9, 12, 13

    def test_a_board_whose_ports_the_driver_refuses_keeps_the_fault(self):
        board = orvel.Board(self.REFUSED)
        self.assertEqual(board.faults, orvel.Fault(0))
        sim.refuse_registrations()
        try:
            board.place(0x3A0)
        finally:
            sim.refuse_registrations(False)
        self.assertEqual(board.faults, orvel.Fault.RANGE_NOT_REGISTERED)
        board.place(0x3A0)   # granted this time; the flag is sticky
        self.assertIn(orvel.Fault.RANGE_NOT_REGISTERED, board.faults)
        self.assertNotIn(orvel.Fault.DRIVER_NOT_OPEN, board.faults)
        self.assertFalse(orvel.Board(self.REFUSED - 1).faults)

    def test_an_unplaced_board_reads_the_empty_bus(self):
        board = orvel.Board(self.UNPLACED)
        self.assertEqual(board.status, 0xFF)
        # 0xFF has the busy bit: the digitizer never finishes.
        with self.assertRaises(orvel.DigitizeTimeout):
            board.digitize(0)
        self.assertEqual(list(board.groups), [0xFF] * 6)
        self.assertTrue(all(board.relays))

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

    def test_without_the_driver_every_board_says_so(self):
        # The library opens its driver handles when it loads: a process of its own.
        done = run_python("""
            from orvel import sim
            sim.set_driver_present(False)
            import orvel
            print([int(orvel.Board(i).faults) for i in range(16)])
            print(sim.open_handle_count())
            board = orvel.Board(0)
            board.place(0x300)
            print(board.faults == orvel.Fault.DRIVER_NOT_OPEN | orvel.Fault.RANGE_NOT_REGISTERED)
            """)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), [str([0x02] * 16), "0", "True"])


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
