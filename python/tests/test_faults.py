"""Fault flags, placement, the status port and the empty bus."""
import re

import pytest

import orvel
from orvel import sim

from .support import HEADER, Placed, run_python

BOARD = (1, 0x320)                       # the `placed` board of this module
REFUSED, UNPLACED, MIDWAY = 9, 12, 13    # boards of this module that no other test places


def test_a_refused_placement_raises_and_every_later_one_too() -> None:
    board = orvel.Board(REFUSED)
    assert board.faults == orvel.Fault(0)
    sim.refuse_registrations()
    try:
        with pytest.raises(orvel.PlacementError,
                           match=r"board 9 .* refused to claim ports 0x3a0\.\.0x3bf"):
            board.place(0x3A0)
    finally:
        sim.refuse_registrations(False)
    assert board.faults == orvel.Fault.RANGE_NOT_REGISTERED
    assert not board.placed
    # Granted this time, but the flag is sticky: no telling success apart.
    with pytest.raises(orvel.PlacementError, match="sticky"):
        board.place(0x3A0)
    with pytest.raises(orvel.NotPlacedError):
        board.status
    assert orvel.Fault.DRIVER_NOT_OPEN not in board.faults
    assert not orvel.Board(REFUSED - 1).faults


def test_an_unplaced_board_raises_unless_asked_for_absolute_ports() -> None:
    board = orvel.Board(UNPLACED)
    requests = sim.request_count()
    calls = [lambda: board.status, lambda: board.relays[0], lambda: list(board.relays),
             lambda: board.groups.__setitem__(0, 1), lambda: board.digitize(0),
             lambda: board.counters[0], board.reset, board.watchdog.refresh,
             board.outputs.enable]
    for call in calls:
        with pytest.raises(orvel.NotPlacedError,
                           match=r"board 12 is not placed: call board.place\(base\)"):
            call()
    assert sim.request_count() == requests
    # What the library only remembers can be read all the same.
    assert board.faults == orvel.Fault(0)
    assert not board.relays.commanded(0)
    # Opted in: the ports from 0 up, where nobody claimed a range (the empty bus).
    absolute = orvel.Board(UNPLACED, unplaced=True)
    assert absolute.status == 0xFF
    # 0xFF has the busy bit: the digitizer never finishes.
    with pytest.raises(orvel.DigitizeTimeout):
        absolute.digitize(0)
    assert list(absolute.groups) == [0xFF] * 6
    assert all(absolute.relays)


def test_a_driver_that_fails_midway_or_skips_reads_reads_0() -> None:
    board = orvel.Board(MIDWAY, base=0x3C0)
    board.groups[2] = 0x81
    sim.skip_reads()
    try:
        assert board.groups[2] == 0
    finally:
        sim.skip_reads(False)
    assert board.groups[2] == 0x81
    sim.fail_requests_after(1)   # the counter's select goes out, its reads fail
    try:
        assert board.counters[1] == 0
    finally:
        sim.fail_requests(False)
    assert board.groups[2] == 0x81


def test_without_the_driver_every_board_says_so_and_none_is_placed() -> None:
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
    assert done.returncode == 0, done.stderr
    assert done.stdout.splitlines() == [
        str([0x02] * 16), "0",
        "board 0 cannot be placed at 0x300: the WINDRVR driver did not open when the "
        "library loaded (Fault.DRIVER_NOT_OPEN); is it installed?",
        "RANGE_NOT_REGISTERED|DRIVER_NOT_OPEN"]


@pytest.mark.parametrize("flags, text", [
    (0, "no faults"), (1, "RANGE_NOT_REGISTERED"), (3, "RANGE_NOT_REGISTERED|DRIVER_NOT_OPEN"),
    (4, "PORT_ACCESS_FAILED"), (0x0A, "DRIVER_NOT_OPEN|0x8")])
def test_the_flags_name_their_bits(flags: int, text: str) -> None:
    assert str(orvel.Fault(flags)) == text
    assert f"{orvel.Fault(flags)}" == text
    assert f"{orvel.Fault(flags):#04x}" == f"0x{flags:02x}"
    assert bool(orvel.Fault(flags)) == (flags != 0)


@pytest.mark.skipif(not HEADER.is_file(), reason="the C header is not beside this package")
def test_the_bits_are_those_of_the_header() -> None:
    declared = re.findall(r"#define ORVEL_FAULT_(\w+) (0x[0-9A-Fa-f]+)", HEADER.read_text())
    assert ({name: int(bit, 16) for name, bit in declared}
            == {str(flag.name): int(flag) for flag in orvel.Fault})


def test_status_is_one_read_of_the_status_port(placed: Placed) -> None:
    assert placed.traffic([placed.read(11, 0x00)], lambda: placed.board.status) == 0


def test_status_shows_the_converter_busy(placed: Placed) -> None:
    sim.set_busy_reads(placed.base, 205)
    placed.board.digitize(raise_on_timeout=False)   # 201 of the 205 busy reads
    assert [placed.board.status for _ in range(5)] == [0x02] * 4 + [0x00]


def test_placing_claims_the_ports_through_the_board_handle(placed: Placed) -> None:
    # Moving a board releases its range before claiming the new one.
    with sim.traffic() as lines:
        placed.board.place(0x340)
    placed.board.place(placed.base)
    assert len(lines) == 2, lines
    assert lines[0].startswith(f"unreg {placed.lines.h} "), lines
    assert lines[1].startswith(f"reg {placed.lines.h} [io 0x340 len 32] -> card"), lines
