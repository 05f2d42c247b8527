"""The simulated driver's transcript and trace, as the package reads them."""
import orvel
from orvel import sim

from .support import Placed, run_python

BOARD = (3, 0x360)


def test_the_transcript_keeps_every_call_until_cleared(placed: Placed) -> None:
    sim.clear_transcript()
    assert sim.transcript() == []
    placed.board.groups[0] = 0x11
    placed.board.groups[0]
    assert sim.transcript() == [placed.write(8, 0x11), placed.read(8, 0x11)]
    with sim.traffic() as lines:      # cleared on entry: only the block's calls
        placed.board.status
    assert lines == [placed.read(11, 0x00)]
    assert sim.transcript() == lines
    assert not sim.shared()


def test_the_trace_goes_to_standard_error_and_leaves_the_output_alone() -> None:
    done = run_python("""
        import orvel
        board = orvel.Board(0, base=0x300)
        board.relays[10] = True
        print(board.relays[10])
        """, ORVEL_SIM_TRACE="1")
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\n"
    assert "W h1 0x309 0x04" in done.stderr
    assert "R h1 0x309 -> 0x04" in done.stderr
