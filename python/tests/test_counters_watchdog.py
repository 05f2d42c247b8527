"""Counters and the watchdog: the bytes they exchange, and the simulated
board's view of a watchdog refreshed in time or not."""
from orvel import sim

from .support import Placed

COUNTER_LOW, COUNTER_HIGH, CONTROL = 14, 15, 12


def test_counts_arriving_are_read_and_reset_per_counter(placed: Placed) -> None:
    b = placed.board
    for c, counts in enumerate([7, 300, 65535, 4660]):
        sim.advance_counter(placed.base, c, counts)
    assert list(b.counters) == [7, 300, 65535, 4660]
    b.counters.reset(2)
    assert list(b.counters) == [7, 300, 0, 4660]
    sim.advance_counter(placed.base, 2, 65536 + 5)   # 16 bits: wraps
    assert b.counters[2] == 5


def test_reading_selects_then_takes_high_byte_first(placed: Placed) -> None:
    sim.advance_counter(placed.base, 3, 0x1234)
    value = placed.traffic([placed.write(COUNTER_LOW, 0x03), placed.read(COUNTER_HIGH, 0x12),
                            placed.read(COUNTER_LOW, 0x34)],
                           lambda: placed.board.counters[3])
    assert value == 0x1234


def test_reset_and_mode_share_the_counter_control_port(placed: Placed) -> None:
    b, w = placed.board, placed.write
    placed.traffic([w(COUNTER_LOW, 0x07), w(COUNTER_LOW, 0x0D), w(COUNTER_LOW, 0x08)],
                   lambda: (b.counters.reset(3), b.counters.set_mode(5), b.counters.set_mode(0)))


def test_refreshed_in_time_the_watchdog_never_fires_left_alone_it_does(placed: Placed) -> None:
    b = placed.board
    sim.set_watchdog_limit(placed.base, 10)
    b.watchdog.enable()
    for _ in range(30):
        for _ in range(5):
            b.status
        b.watchdog.refresh()
    assert not sim.watchdog_expired(placed.base)
    for _ in range(11):
        b.status
    assert sim.watchdog_expired(placed.base)
    # Enabled afresh, it starts over.
    b.watchdog.disable()
    b.watchdog.enable()
    assert not sim.watchdog_expired(placed.base)


def test_a_disabled_watchdog_never_fires(placed: Placed) -> None:
    sim.set_watchdog_limit(placed.base, 3)
    for _ in range(20):
        placed.board.status
    assert not sim.watchdog_expired(placed.base)


def test_watchdog_enable_and_refresh_traffic(placed: Placed) -> None:
    b, w = placed.board, placed.write
    b.outputs.enable()
    placed.traffic([w(CONTROL, 0x0B), w(COUNTER_HIGH, 0x00), w(CONTROL, 0x0A)],
                   lambda: (b.watchdog.enable(), b.watchdog.refresh(), b.watchdog.disable()))
    b.reset()
    placed.traffic([w(CONTROL, 0x09)], b.watchdog.enable)
