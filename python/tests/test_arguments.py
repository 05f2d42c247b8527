"""Every argument is checked in Python, before anything reaches the library
(which would ignore, mask or misread it without a word): a number is an int
that is not a bool, a switch is a bool or 0/1, within its range."""
from typing import Any, Callable, Dict, List, Tuple

import pytest

import orvel
from orvel import sim

BASE = 0x300


class LibrarySpy:
    """Stands for the library and records each call before passing it on."""

    def __init__(self, lib: Any) -> None:
        self._lib = lib
        self.calls: List[Tuple[Any, ...]] = []

    def __getattr__(self, name: str) -> Callable[..., Any]:
        function = getattr(self._lib, name)

        def call(*args: Any) -> Any:
            self.calls.append((name,) + args)
            return function(*args)
        return call


@pytest.fixture
def board() -> orvel.Board:
    b = orvel.Board(0, base=BASE)
    b._lib = LibrarySpy(b._lib)
    return b


def item_set(part: str, key: Any, value: Any) -> Callable[[orvel.Board], Any]:
    return lambda b: getattr(b, part).__setitem__(key, value)


# Each argument: its name in the message, the last valid value, and a call
# that passes `v` as that argument. None is a valid base (no placement) and
# a valid channel for digitize (the one selected last): left out there.
NUMBERS: Dict[str, Tuple[str, int, Callable[[orvel.Board, Any], Any]]] = {
    "Board(index)": ("board", 15, lambda b, v: orvel.Board(v)),
    "place(base)": ("base", 0xFFE0, lambda b, v: b.place(v)),
    "relays[r]": ("relay", 47, lambda b, v: b.relays[v]),
    "relays[r] = True": ("relay", 47, lambda b, v: item_set("relays", v, True)(b)),
    "relays.commanded(r)": ("relay", 47, lambda b, v: b.relays.commanded(v)),
    "groups[g]": ("group", 5, lambda b, v: b.groups[v]),
    "groups[g] = 0": ("group", 5, lambda b, v: item_set("groups", v, 0)(b)),
    "groups[0] = byte": ("group value", 255, lambda b, v: item_set("groups", 0, v)(b)),
    "groups.commanded(g)": ("group", 5, lambda b, v: b.groups.commanded(v)),
    "outputs[n] = 0": ("analog output", 3, lambda b, v: item_set("outputs", v, 0)(b)),
    "outputs[0] = value": ("analog output value", 0xFFFF,
                           lambda b, v: item_set("outputs", 0, v)(b)),
    "select_channel(c)": ("channel", 7, lambda b, v: b.select_channel(v)),
    "counters[c]": ("counter", 3, lambda b, v: b.counters[v]),
    "counters.reset(c)": ("counter", 3, lambda b, v: b.counters.reset(v)),
    "counters.set_mode(m)": ("counter mode", 7, lambda b, v: b.counters.set_mode(v)),
    "sim.stick_relay(base)": ("base", 0xFFE0, lambda b, v: sim.stick_relay(v, 0)),
    "sim.stick_relay(relay)": ("relay", 47, lambda b, v: sim.stick_relay(BASE, v)),
    "sim.set_input(value)": ("input value", 0xFFFF, lambda b, v: sim.set_input(BASE, 4, v)),
    "sim.advance_counter(counter)": ("counter", 3, lambda b, v: sim.advance_counter(BASE, v)),
}
WITHOUT_NONE: Dict[str, Tuple[str, int, Callable[[orvel.Board, Any], Any]]] = {
    "Board(base=)": ("base", 0xFFE0, lambda b, v: orvel.Board(1, base=v)),
    "digitize(c)": ("channel", 7, lambda b, v: b.digitize(v)),
}
SWITCHES: Dict[str, Tuple[str, Callable[[orvel.Board, Any], Any]]] = {
    "relays[0] = on": ("relay state", lambda b, v: item_set("relays", 0, v)(b)),
    "outputs.enable(on)": ("enable", lambda b, v: b.outputs.enable(v)),
    "watchdog.enable(on)": ("enable", lambda b, v: b.watchdog.enable(v)),
    "digitize(raise_on_timeout=)": ("raise_on_timeout",
                                    lambda b, v: b.digitize(0, raise_on_timeout=v)),
    "Board(unplaced=)": ("unplaced", lambda b, v: orvel.Board(2, unplaced=v)),
    "Board(safe_relays=)": ("safe_relays", lambda b, v: orvel.Board(2, safe_relays=v)),
    "sim.stick_relay(closed=)": ("closed", lambda b, v: sim.stick_relay(BASE, 0, closed=v)),
    "sim.refuse_registrations()": ("refuse", lambda b, v: sim.refuse_registrations(v)),
}

NOT_A_NUMBER = ["off", True, 1.5, None]
NOT_A_SWITCH = ["off", 1.5, None]

CASES = (
    [pytest.param(name, kind, call, value, TypeError, id=f"{label}: {value!r}")
     for label, (name, last, call) in {**NUMBERS, **WITHOUT_NONE}.items()
     for value in NOT_A_NUMBER if not (value is None and label in WITHOUT_NONE)
     for kind in ["an int"]]
    + [pytest.param(name, "out of range", call, value, orvel.OutOfRangeError,
                    id=f"{label}: {value!r}")
       for label, (name, last, call) in {**NUMBERS, **WITHOUT_NONE}.items()
       for value in [-1, last + 1]]
    # A base below the PC's own devices' ports, the lowest one that is refused.
    + [pytest.param("base", "out of range", call, orvel.BASE_MIN - 1, orvel.OutOfRangeError,
                    id=f"{label}: 0xFF")
       for label, call in {"place(base)": NUMBERS["place(base)"][2],
                           "Board(base=)": WITHOUT_NONE["Board(base=)"][2]}.items()]
    + [pytest.param(name, "a bool", call, value, TypeError, id=f"{label}: {value!r}")
       for label, (name, call) in SWITCHES.items() for value in NOT_A_SWITCH]
    + [pytest.param(name, "out of range", call, value, orvel.OutOfRangeError,
                    id=f"{label}: {value!r}")
       for label, (name, call) in SWITCHES.items() for value in [-1, 2]]
)


@pytest.mark.parametrize("name, says, call, value, error", CASES)
def test_a_wrong_argument_raises_naming_it_and_reaches_nothing(
        board: orvel.Board, name: str, says: str, call: Callable[[orvel.Board, Any], Any],
        value: Any, error: type) -> None:
    requests = sim.request_count()
    with pytest.raises(error) as raised:
        call(board, value)
    message = str(raised.value)
    assert message.startswith(f"{name} "), message
    assert says in message
    if error is TypeError:
        assert type(value).__name__ in message      # the type given
    assert board._lib.calls == []
    assert sim.request_count() == requests


def test_the_board_index_is_an_int_not_a_bool() -> None:
    with pytest.raises(TypeError, match="board must be an int, not bool True"):
        orvel.Board(True)


def test_a_relay_switched_off_with_a_string_raises_and_stays_on(board: orvel.Board) -> None:
    board.relays[3] = True
    with pytest.raises(TypeError, match="relay state must be a bool"):
        board.relays[3] = "off"  # type: ignore[assignment]
    assert board.relays[3] is True


# The last valid value of each kind reaches the library, once, as given.
AT_THE_EDGE = [
    ("place(0xFFE0)", lambda b: b.place(0xFFE0), ("SetBaseAdrs", 0, 0xFFE0)),
    ("relays[47] = True", item_set("relays", 47, True), ("RelayChanSet", 0, 47, 1)),
    ("relays[47] = 0", item_set("relays", 47, 0), ("RelayChanSet", 0, 47, 0)),
    ("relays[47]", lambda b: b.relays[47], ("RelayChanGet", 0, 47)),
    ("groups[5] = 255", item_set("groups", 5, 255), ("RelayGroupSet", 0, 5, 255)),
    ("groups.commanded(5)", lambda b: b.groups.commanded(5), ("RelayGroupOutputGet", 0, 5)),
    ("outputs[3] = 65535", item_set("outputs", 3, 65535), ("DacOutputSet", 0, 3, 65535)),
    ("outputs.enable(1)", lambda b: b.outputs.enable(1), ("DacsEnableSet", 0, 1)),
    ("select_channel(7)", lambda b: b.select_channel(7), ("DigitizerChanSet", 0, 7)),
    ("counters[3]", lambda b: b.counters[3], ("CounterGet", 0, 3)),
    ("counters.set_mode(7)", lambda b: b.counters.set_mode(7), ("CountersModeSet", 0, 7)),
    ("watchdog.enable(False)", lambda b: b.watchdog.enable(False), ("WatchdogEnableSet", 0, 0)),
]


@pytest.mark.parametrize("action, call", [pytest.param(a, c, id=label)
                                          for label, a, c in AT_THE_EDGE])
def test_the_last_valid_value_reaches_the_library(
        board: orvel.Board, action: Callable[[orvel.Board], Any], call: Tuple[Any, ...]) -> None:
    try:
        action(board)
        calls = [c for c in board._lib.calls if c[0] != "FaultFlagsGet"]
        assert calls == [call]
    finally:
        board.place(BASE)
