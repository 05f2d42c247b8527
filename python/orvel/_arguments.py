"""Checks of the numbers and switches the package passes to the library.

The library ignores, masks or misreads what it cannot use without a word, and
C takes True for 1 and 'off' for a pointer that is not zero. So every
argument is checked here first: a number must be an int that is not a bool,
a switch a bool or 0/1; anything else raises before the library sees it.
"""
import operator
from typing import Callable

from .errors import OutOfRangeError


def _given(value: object) -> str:
    return f"{type(value).__name__} {value!r}"


def number(what: str, value: object) -> int:
    """`value` as an int; TypeError naming `what` and the type given otherwise."""
    if not isinstance(value, bool):
        try:
            return operator.index(value)  # type: ignore[arg-type]
        except TypeError:
            pass
    raise TypeError(f"{what} must be an int, not {_given(value)}")


def switch(what: str, value: object) -> bool:
    """`value` as a bool: True or False, or the ints 1 and 0."""
    if isinstance(value, bool):
        return value
    try:
        n = operator.index(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be a bool (or 0 or 1), not {_given(value)}") from None
    if n not in (0, 1):
        raise OutOfRangeError(f"{what} {n} is out of range: a switch is True or False (1 or 0)")
    return n == 1


def hex_or_decimal(n: int) -> str:
    return f"0x{n:X}" if n > 0 else str(n)


def in_range(what: str, value: object, first: int, last: int, kinds: str,
             show: Callable[[int], str] = str) -> int:
    """`value` as an int in first..last, or OutOfRangeError naming the valid range."""
    n = number(what, value)
    if not first <= n <= last:
        raise OutOfRangeError(
            f"{what} {show(n)} is out of range: {kinds} {show(first)} to {show(last)}")
    return n


def index(what: str, value: object, count: int, plural: str) -> int:
    """`value` as a number of one of `count` parts, 0 to count - 1."""
    return in_range(what, value, 0, count - 1, f"{plural} are numbered")
