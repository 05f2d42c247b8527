"""Relays and relay groups: what each switch writes, and what reads back."""
from orvel import sim

from .support import Placed

GROUP_PORTS = [8, 9, 10, 16, 17, 18]   # the board's relay group ports


def test_switching_a_relay_rewrites_its_group_from_what_was_commanded(placed: Placed) -> None:
    b, w = placed.board, placed.write

    def switch() -> None:
        b.relays[3] = True
        b.relays[5] = True
        b.relays[3] = False
        b.relays[23] = 1
        b.relays[24] = True

    placed.traffic([w(8, 0x08), w(8, 0x28), w(8, 0x20), w(10, 0x80), w(16, 0x01)], switch)


def test_all_48_read_back_as_commanded(placed: Placed) -> None:
    b = placed.board
    pattern = [r % 3 == 0 or r in (1, 46, 47) for r in range(48)]
    for r, on in enumerate(pattern):
        b.relays[r] = on
    # The whole bank is read as its six group bytes.
    expected = []
    for g, port in enumerate(GROUP_PORTS):
        byte = sum(1 << i for i in range(8) if pattern[8 * g + i])
        expected.append(placed.read(port, byte))
    assert placed.traffic(expected, lambda: list(b.relays)) == pattern
    assert [b.relays[r] for r in range(48)] == pattern
    assert [b.relays.commanded(r) for r in range(48)] == pattern
    assert len(b.relays) == 48


def test_read_back_is_a_bool_whatever_bit_the_relay_has(placed: Placed) -> None:
    b = placed.board
    b.groups[1] = 0x24
    # Relay 10 is bit 2 of group 1 and the library returns it in place (0x04).
    assert placed.traffic([placed.read(9, 0x24)], lambda: b.relays[10]) is True
    assert b.relays[11] is False
    assert b.relays.commanded(13) is True


def test_stuck_relay_shows_in_read_back_not_in_what_was_commanded(placed: Placed) -> None:
    b = placed.board
    sim.stick_relay(placed.base, 13, closed=True)
    sim.stick_relay(placed.base, 14, closed=False)
    b.relays[13] = False
    b.relays[14] = True
    assert (b.relays[13], b.relays.commanded(13)) == (True, False)
    assert (b.relays[14], b.relays.commanded(14)) == (False, True)
    assert b.groups[1] == 0x20
    assert b.groups.commanded(1) == 0x40
    sim.unstick_relay(placed.base, 14)
    assert b.relays[14]


def test_groups_switch_eight_relays_at_once(placed: Placed) -> None:
    b = placed.board
    placed.traffic([placed.write(17, 0xA5)], lambda: b.groups.__setitem__(4, 0xA5))
    assert [b.relays[r] for r in range(32, 40)] == [True, False, True, False,
                                                     False, True, False, True]
    assert list(b.groups) == [0, 0, 0, 0, 0xA5, 0]
    assert b.groups.commanded(4) == 0xA5


def test_reset_forgets_what_was_commanded_but_leaves_the_latches(placed: Placed) -> None:
    b = placed.board
    b.groups[0] = 0x0F
    b.groups[5] = 0xF0
    b.reset()
    assert [b.groups.commanded(g) for g in range(6)] == [0] * 6
    assert list(b.groups) == [0x0F, 0, 0, 0, 0, 0xF0]
    # The next switch starts from the forgotten shadow, not from the latch.
    placed.traffic([placed.write(8, 0x80)], lambda: b.relays.__setitem__(7, True))
