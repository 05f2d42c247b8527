"""The fixture of the board tests: `placed`, board BOARD = (index, base) of
the test module (board 0 at 0x300 if it names none), placed and reset on a
simulated board at power-up."""
import pytest

from .support import Placed


@pytest.fixture
def placed(request: pytest.FixtureRequest) -> Placed:
    index, base = getattr(request.module, "BOARD", (0, 0x300))
    return Placed(index, base)
