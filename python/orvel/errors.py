"""The exceptions the package raises.

The library itself never reports an error: it ignores or masks what it cannot
use and keeps set-up failures as fault flags. The package checks every
argument before a call reaches the library, reads the flags where a call can
fail, and raises these instead.
"""


class OrvelError(Exception):
    """Base of every error this package raises."""


class LibraryError(OrvelError, OSError):
    """The library (or, on the host, its simulated driver) cannot be found or loaded."""


class OutOfRangeError(OrvelError, ValueError, IndexError):
    """A board, relay, group, output, channel, counter, mode or value is outside its range.

    Raised before anything reaches the library. It is a ValueError and, since
    the numbers are indices of the board's parts, an IndexError as well.
    """


class PlacementError(OrvelError, RuntimeError):
    """A board could not be placed: the driver did not open, or it refused the port range."""


class NotPlacedError(OrvelError, RuntimeError):
    """A board that was never placed (or was closed) was asked to reach its ports."""


class SafeStateError(OrvelError, RuntimeError):
    """Leaving a board safe failed: a port access made on the way out failed."""


class DigitizeTimeout(OrvelError, TimeoutError):
    """The digitizer stayed busy: the library gave up polling and returned no reading."""
