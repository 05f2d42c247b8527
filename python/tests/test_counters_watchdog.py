import unittest

from orvel import sim

from .support import BoardCase

COUNTER_LOW, COUNTER_HIGH, CONTROL = 14, 15, 12


class CounterTest(BoardCase):
    def test_counts_arriving_are_read_and_reset_per_counter(self):
        b = self.board
        for c, counts in enumerate([7, 300, 65535, 4660]):
            sim.advance_counter(self.base, c, counts)
        self.assertEqual(list(b.counters), [7, 300, 65535, 4660])
        b.counters.reset(2)
        self.assertEqual(list(b.counters), [7, 300, 0, 4660])
        sim.advance_counter(self.base, 2, 65536 + 5)   # 16 bits: wraps
        self.assertEqual(b.counters[2], 5)

    def test_reading_selects_then_takes_high_byte_first(self):
        sim.advance_counter(self.base, 3, 0x1234)
        value = self.assertTraffic(
            [self.write(COUNTER_LOW, 0x03), self.read(COUNTER_HIGH, 0x12),
             self.read(COUNTER_LOW, 0x34)],
            lambda: self.board.counters[3])
        self.assertEqual(value, 0x1234)

    def test_reset_and_mode_share_the_counter_control_port(self):
        b = self.board
        self.assertTraffic([self.write(COUNTER_LOW, 0x07), self.write(COUNTER_LOW, 0x0D),
                            self.write(COUNTER_LOW, 0x08)],
                           lambda: (b.counters.reset(3), b.counters.set_mode(5),
                                    b.counters.set_mode(0)))


class WatchdogTest(BoardCase):
    def test_refreshed_in_time_it_never_fires_left_alone_it_does(self):
        b = self.board
        sim.set_watchdog_limit(self.base, 10)
        b.watchdog.enable()
        for _ in range(30):
            for _ in range(5):
                b.status
            b.watchdog.refresh()
        self.assertFalse(sim.watchdog_expired(self.base))
        for _ in range(11):
            b.status
        self.assertTrue(sim.watchdog_expired(self.base))
        # Enabled afresh, it starts over.
        b.watchdog.disable()
        b.watchdog.enable()
        self.assertFalse(sim.watchdog_expired(self.base))

    def test_a_disabled_watchdog_never_fires(self):
        sim.set_watchdog_limit(self.base, 3)
        for _ in range(20):
            self.board.status
        self.assertFalse(sim.watchdog_expired(self.base))

    def test_enable_and_refresh_traffic(self):
        b = self.board
        b.outputs.enable()
        self.assertTraffic([self.write(CONTROL, 0x0B), self.write(COUNTER_HIGH, 0x00),
                            self.write(CONTROL, 0x0A)],
                           lambda: (b.watchdog.enable(), b.watchdog.refresh(),
                                    b.watchdog.disable()))
        b.reset()
        self.assertTraffic([self.write(CONTROL, 0x09)], b.watchdog.enable)


if __name__ == "__main__":
    unittest.main()
