import unittest

import orvel
from orvel import sim

from .support import BoardCase

STATUS, RESULT_LOW, RESULT_HIGH = 11, 12, 13


class AnalogTest(BoardCase):
    def test_each_output_loops_back_through_its_digitizer_channel(self):
        b = self.board
        values = [0x0000, 0x1234, 0xFFFF, 0x8001]
        for n, value in enumerate(values):
            b.outputs[n] = value
        b.outputs.enable()
        self.assertEqual([b.digitize(n) for n in range(4)], values)

    def test_input_channels_read_what_the_world_puts_there(self):
        b = self.board
        for channel, value in [(4, 1), (5, 0x7FFE), (6, 0x8000), (7, 0xFFFF)]:
            sim.set_input(self.base, channel, value)
        self.assertEqual([b.digitize(c) for c in range(4, 8)], [1, 0x7FFE, 0x8000, 0xFFFF])

    def test_setting_an_output_writes_low_then_high_byte(self):
        # The read of offset 0 after every update is the library's own.
        self.assertTraffic([self.write(2, 0x34), self.write(3, 0x02), self.read(0, 0x00)],
                           lambda: self.board.outputs.__setitem__(1, 0x234))

    def test_digitize_selects_the_channel_then_converts(self):
        b = self.board
        b.outputs[2] = 0xBEEF
        reading = self.assertTraffic(
            [self.write(12, 0x02), self.write(13, 0x00), self.read(STATUS, 0x00),
             self.read(RESULT_LOW, 0xEF), self.read(RESULT_HIGH, 0xBE)],
            lambda: b.digitize(2))
        self.assertEqual(reading, 0xBEEF)
        # Without a channel: the one selected last, no selection written.
        self.assertEqual(b.digitize(), 0xBEEF)
        b.select_channel(3)
        self.assertEqual(b.digitize(), 0)

    def test_a_slow_converter_is_waited_for(self):
        b = self.board
        b.outputs[0] = 0x4321
        sim.set_busy_reads(self.base, 200)    # the library polls the status 201 times at most
        with sim.traffic() as lines:
            self.assertEqual(b.digitize(0), 0x4321)
        self.assertEqual(lines.count(self.read(STATUS, 0x02)), 200)
        self.assertEqual(lines[-3:], [self.read(STATUS, 0x00), self.read(RESULT_LOW, 0x21),
                                      self.read(RESULT_HIGH, 0x43)])

    def test_a_converter_that_stays_busy_raises_a_timeout(self):
        b = self.board
        b.select_channel(0)
        sim.set_busy_reads(self.base, 201)
        with sim.traffic() as lines:
            with self.assertRaises(orvel.DigitizeTimeout) as raised:
                b.digitize()
        self.assertIsInstance(raised.exception, TimeoutError)
        self.assertIn("board 0", str(raised.exception))
        # One start, 201 status reads, and the result is never read.
        self.assertEqual(lines, [self.write(13, 0)] + [self.read(STATUS, 0x02)] * 201)
        self.assertEqual(b.digitize(raise_on_timeout=False), orvel.DIGITIZE_TIMEOUT)

    def test_a_genuine_0x7FFF_cannot_be_told_from_a_timeout(self):
        b = self.board
        b.outputs[3] = 0x7FFF
        with self.assertRaises(orvel.DigitizeTimeout):
            b.digitize(3)
        self.assertEqual(b.digitize(3, raise_on_timeout=False), 0x7FFF)

    def test_outputs_cannot_be_read(self):
        with self.assertRaisesRegex(TypeError, r"board\.digitize\(n\)"):
            self.board.outputs[0]

    def test_enabling_carries_the_watchdog_enable_along(self):
        b = self.board
        b.watchdog.enable()
        self.assertTraffic([self.write(12, 0x0B), self.write(12, 0x09)],
                           lambda: (b.outputs.enable(), b.outputs.disable()))
        b.reset()   # forgets both enables without writing them
        self.assertTraffic([self.write(12, 0x0A)], b.outputs.enable)


if __name__ == "__main__":
    unittest.main()
