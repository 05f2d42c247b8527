"""A board left safe: the ``with`` block and close() disable the analog
outputs, open every relay when asked, and disable the watchdog last."""
import re
from typing import Iterator, List

import pytest

import orvel
from orvel import sim

from .support import HEADER, board_lines

INDEX, BASE = 6, 0x3E0
CONTROL = 12
GROUP_PORTS = [8, 9, 10, 16, 17, 18]
lines = board_lines(INDEX, BASE)


@pytest.fixture(autouse=True)
def fresh() -> Iterator[None]:
    sim.clear_boards()
    yield
    sim.fail_requests(False)


def busy(board: orvel.Board) -> None:
    board.relays[3] = True
    board.groups[5] = 0xF0
    board.outputs[1] = 0x1234
    board.outputs.enable()
    board.watchdog.enable()


BUSY = [lines.write(8, 0x08), lines.write(18, 0xF0),
        lines.write(2, 0x34), lines.write(3, 0x12), lines.read(0, 0x00),
        lines.write(CONTROL, 0x0A), lines.write(CONTROL, 0x0B)]
# The outputs off first (the watchdog's bit 0 stays on), the relays open,
# then the watchdog off.
SAFE = [lines.write(CONTROL, 0x09), lines.write(CONTROL, 0x08)]
SAFE_RELAYS = ([lines.write(CONTROL, 0x09)] + [lines.write(p, 0x00) for p in GROUP_PORTS]
               + [lines.write(CONTROL, 0x08)])


@pytest.mark.parametrize("safe_relays, expected", [(False, SAFE), (True, SAFE_RELAYS)])
def test_leaving_the_block_makes_the_board_safe(safe_relays: bool, expected: List[str]) -> None:
    board = orvel.Board(INDEX, base=BASE, safe_relays=safe_relays)
    with sim.traffic() as transcript:
        with board:
            busy(board)
    assert transcript == BUSY + expected
    check = orvel.Board(INDEX)
    assert list(check.groups) == ([0] * 6 if safe_relays else [0x08, 0, 0, 0, 0, 0xF0])
    assert check.groups.commanded(5) == (0 if safe_relays else 0xF0)


def test_an_exception_leaves_the_board_safe_and_goes_on() -> None:
    board = orvel.Board(INDEX, base=BASE, safe_relays=True)
    with sim.traffic() as transcript, pytest.raises(ZeroDivisionError):
        with board:
            busy(board)
            1 / 0
    assert transcript == BUSY + SAFE_RELAYS


def test_close_does_the_same_once_and_the_object_is_done() -> None:
    board = orvel.Board(INDEX, base=BASE, safe_relays=True)
    busy(board)
    with sim.traffic() as closing:
        board.close()
        board.close()
    assert closing == SAFE_RELAYS
    assert repr(board) == "closed orvel.Board(6, base=0x3E0)"
    with pytest.raises(orvel.NotPlacedError, match="board 6 was closed"):
        board.relays[0] = True
    # The library keeps the board placed: another object reaches it.
    assert orvel.Board(INDEX).relays[3] is False


def test_a_board_never_placed_leaves_without_a_port_access() -> None:
    with sim.traffic() as traffic:
        with orvel.Board(INDEX + 1) as board:
            assert not board.placed
    assert traffic == []


@pytest.mark.skipif("PORT_ACCESS_FAILED" not in (HEADER.read_text() if HEADER.is_file() else ""),
                    reason="this library does not report failed port accesses")
def test_failing_to_leave_safe_raises_unless_an_exception_is_on_its_way() -> None:
    board = orvel.Board(INDEX, base=BASE)
    sim.fail_requests()
    with pytest.raises(orvel.SafeStateError, match="board 6 may not be safe"):
        board.close()
    with pytest.raises(KeyError):
        with orvel.Board(INDEX, base=None) as other:
            raise KeyError("the block's own error wins")
    assert re.search("PORT_ACCESS_FAILED", str(other.faults))
