"""Analog outputs and the digitizer: the bytes they exchange, read-back
through the digitizer, and a converter that stays busy."""
import pytest

import orvel
from orvel import sim

from .support import Placed

STATUS, RESULT_LOW, RESULT_HIGH = 11, 12, 13


def test_each_output_loops_back_through_its_digitizer_channel(placed: Placed) -> None:
    b = placed.board
    values = [0x0000, 0x1234, 0xFFFF, 0x8001]
    for n, value in enumerate(values):
        b.outputs[n] = value
    b.outputs.enable()
    assert [b.digitize(n) for n in range(4)] == values


def test_input_channels_read_what_the_world_puts_there(placed: Placed) -> None:
    for channel, value in [(4, 1), (5, 0x7FFE), (6, 0x8000), (7, 0xFFFF)]:
        sim.set_input(placed.base, channel, value)
    assert [placed.board.digitize(c) for c in range(4, 8)] == [1, 0x7FFE, 0x8000, 0xFFFF]


def test_setting_an_output_writes_low_then_high_byte(placed: Placed) -> None:
    # The read of offset 0 after every update is the library's own.
    placed.traffic([placed.write(2, 0x34), placed.write(3, 0x02), placed.read(0, 0x00)],
                   lambda: placed.board.outputs.__setitem__(1, 0x234))


def test_digitize_selects_the_channel_then_converts(placed: Placed) -> None:
    b, w, r = placed.board, placed.write, placed.read
    b.outputs[2] = 0xBEEF
    reading = placed.traffic([w(12, 0x02), w(13, 0x00), r(STATUS, 0x00), r(RESULT_LOW, 0xEF),
                              r(RESULT_HIGH, 0xBE)], lambda: b.digitize(2))
    assert reading == 0xBEEF
    # Without a channel: the one selected last, no selection written.
    assert b.digitize() == 0xBEEF
    b.select_channel(3)
    assert b.digitize() == 0


def test_a_slow_converter_is_waited_for(placed: Placed) -> None:
    b, r = placed.board, placed.read
    b.outputs[0] = 0x4321
    sim.set_busy_reads(placed.base, 200)    # the library polls the status 201 times at most
    with sim.traffic() as lines:
        assert b.digitize(0) == 0x4321
    assert lines.count(r(STATUS, 0x02)) == 200
    assert lines[-3:] == [r(STATUS, 0x00), r(RESULT_LOW, 0x21), r(RESULT_HIGH, 0x43)]


def test_a_converter_that_stays_busy_raises_a_timeout(placed: Placed) -> None:
    b = placed.board
    b.select_channel(0)
    sim.set_busy_reads(placed.base, 1000)   # busy well past the library's 201 polls
    with sim.traffic() as lines:
        with pytest.raises(orvel.DigitizeTimeout, match="board 0") as raised:
            b.digitize()
    assert isinstance(raised.value, TimeoutError)
    # One start, 201 status reads by the library, the result never read; one
    # more status read shows the converter still busy.
    assert lines == [placed.write(13, 0)] + [placed.read(STATUS, 0x02)] * 202
    assert b.digitize(raise_on_timeout=False) == orvel.DIGITIZE_TIMEOUT


def test_a_genuine_0x7FFF_is_a_reading(placed: Placed) -> None:
    b, r = placed.board, placed.read
    b.outputs[3] = 0x7FFF
    with sim.traffic() as lines:
        assert b.digitize(3) == 0x7FFF
    # The status byte, read once more after the 0x7FFF, shows the converter idle.
    assert lines[-3:] == [r(RESULT_LOW, 0xFF), r(RESULT_HIGH, 0x7F), r(STATUS, 0x00)]
    assert b.digitize(3, raise_on_timeout=False) == 0x7FFF


def test_outputs_cannot_be_read(placed: Placed) -> None:
    with pytest.raises(TypeError, match=r"board\.digitize\(n\)"):
        placed.board.outputs[0]


def test_enabling_carries_the_watchdog_enable_along(placed: Placed) -> None:
    b, w = placed.board, placed.write
    b.watchdog.enable()
    placed.traffic([w(12, 0x0B), w(12, 0x09)], lambda: (b.outputs.enable(), b.outputs.disable()))
    b.reset()   # forgets both enables without writing them
    placed.traffic([w(12, 0x0A)], b.outputs.enable)
