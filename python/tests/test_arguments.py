"""Numbers out of range are refused in Python, before the library sees them
(the library would ignore, mask or misread them without a word)."""
import unittest

import orvel
from orvel import sim

from .support import BoardCase


class LibrarySpy:
    """Stands for the library and records each call before passing it on."""

    def __init__(self, lib):
        self._lib = lib
        self.calls = []

    def __getattr__(self, name):
        function = getattr(self._lib, name)

        def call(*args):
            self.calls.append((name,) + args)
            return function(*args)
        return call


def setter(target, key, value):
    return lambda b: getattr(b, target).__setitem__(key, value)


def getter(target, key):
    return lambda b: getattr(b, target)[key]


# What is tried, and the valid range the message must name.
OUT_OF_RANGE = [
    ("place(-1)", lambda b: b.place(-1), "0 to 0xFFE0"),
    ("place(0xFFE1)", lambda b: b.place(0xFFE1), "0 to 0xFFE0"),
    ("relays[48]", getter("relays", 48), "0 to 47"),
    ("relays[-1]", getter("relays", -1), "0 to 47"),
    ("relays[48] = True", setter("relays", 48, True), "0 to 47"),
    ("relays[-1] = True", setter("relays", -1, True), "0 to 47"),
    ("relays.commanded(48)", lambda b: b.relays.commanded(48), "0 to 47"),
    ("groups[6]", getter("groups", 6), "0 to 5"),
    ("groups[6] = 0", setter("groups", 6, 0), "0 to 5"),
    ("groups.commanded(-1)", lambda b: b.groups.commanded(-1), "0 to 5"),
    ("groups[0] = 256", setter("groups", 0, 256), "0 to 255"),
    ("groups[0] = -1", setter("groups", 0, -1), "0 to 255"),
    ("outputs[4] = 0", setter("outputs", 4, 0), "0 to 3"),
    ("outputs[-1] = 0", setter("outputs", -1, 0), "0 to 3"),
    ("outputs[0] = 65536", setter("outputs", 0, 65536), "0 to 65535"),
    ("outputs[0] = -1", setter("outputs", 0, -1), "0 to 65535"),
    ("digitize(8)", lambda b: b.digitize(8), "0 to 7"),
    ("digitize(-1)", lambda b: b.digitize(-1), "0 to 7"),
    ("select_channel(8)", lambda b: b.select_channel(8), "0 to 7"),
    ("counters[4]", getter("counters", 4), "0 to 3"),
    ("counters.reset(4)", lambda b: b.counters.reset(4), "0 to 3"),
    ("counters.set_mode(8)", lambda b: b.counters.set_mode(8), "0 to 7"),
    ("counters.set_mode(-1)", lambda b: b.counters.set_mode(-1), "0 to 7"),
]

NOT_AN_INTEGER = [
    ("relays['3']", getter("relays", "3")),
    ("relays[2.0] = True", setter("relays", 2.0, True)),
    ("groups[None]", getter("groups", None)),
    ("outputs[0] = 1.5", setter("outputs", 0, 1.5)),
    ("digitize('1')", lambda b: b.digitize("1")),
    ("place(0x300 * 1.0)", lambda b: b.place(768.0)),
]

# The last valid number of each kind does reach the library, once.
AT_THE_EDGE = [
    ("place(0xFFE0)", lambda b: b.place(0xFFE0), ("SetBaseAdrs", 0, 0xFFE0)),
    ("relays[47] = True", setter("relays", 47, True), ("RelayChanSet", 0, 47, 1)),
    ("relays[47]", getter("relays", 47), ("RelayChanGet", 0, 47)),
    ("groups[5] = 255", setter("groups", 5, 255), ("RelayGroupSet", 0, 5, 255)),
    ("groups.commanded(5)", lambda b: b.groups.commanded(5), ("RelayGroupOutputGet", 0, 5)),
    ("outputs[3] = 65535", setter("outputs", 3, 65535), ("DacOutputSet", 0, 3, 65535)),
    ("select_channel(7)", lambda b: b.select_channel(7), ("DigitizerChanSet", 0, 7)),
    ("counters[3]", getter("counters", 3), ("CounterGet", 0, 3)),
    ("counters.set_mode(7)", lambda b: b.counters.set_mode(7), ("CountersModeSet", 0, 7)),
]


class ArgumentTest(BoardCase):
    def setUp(self):
        super().setUp()
        self.spy = LibrarySpy(self.board._lib)
        self.board._lib = self.spy

    def test_out_of_range_raises_naming_the_range_and_reaches_nothing(self):
        for label, action, valid in OUT_OF_RANGE:
            with self.subTest(label):
                requests = sim.request_count()
                with self.assertRaises(orvel.OutOfRangeError) as raised:
                    action(self.board)
                self.assertIn(valid, str(raised.exception))
                self.assertIsInstance(raised.exception, ValueError)
                self.assertEqual(self.spy.calls, [])
                self.assertEqual(sim.request_count(), requests)

    def test_not_an_integer_raises_type_error_and_reaches_nothing(self):
        for label, action in NOT_AN_INTEGER:
            with self.subTest(label):
                requests = sim.request_count()
                with self.assertRaises(TypeError):
                    action(self.board)
                self.assertEqual(self.spy.calls, [])
                self.assertEqual(sim.request_count(), requests)

    def test_the_last_valid_number_reaches_the_library(self):
        for label, action, call in AT_THE_EDGE:
            with self.subTest(label):
                self.spy.calls.clear()
                action(self.board)
                self.assertEqual(self.spy.calls, [call])
        self.board.place(self.base)

    def test_board_number_out_of_range_raises_before_the_library(self):
        requests = sim.request_count()
        for index in (16, -1, 1 << 32):
            with self.subTest(index=index):
                with self.assertRaisesRegex(orvel.OutOfRangeError, r"board .* 0 to 15"):
                    orvel.Board(index)
        with self.assertRaises(TypeError):
            orvel.Board("0")
        self.assertEqual(sim.request_count(), requests)
        self.assertEqual(orvel.Board(15), orvel.Board(15))


if __name__ == "__main__":
    unittest.main()
