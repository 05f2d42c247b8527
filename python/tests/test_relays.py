import unittest

from orvel import sim

from .support import BoardCase

GROUP_PORTS = [8, 9, 10, 16, 17, 18]   # the board's relay group ports


class RelayTest(BoardCase):
    def test_switching_a_relay_rewrites_its_group_from_what_was_commanded(self):
        b = self.board

        def switch():
            b.relays[3] = True
            b.relays[5] = True
            b.relays[3] = False
            b.relays[23] = 1
            b.relays[24] = True

        self.assertTraffic([self.write(8, 0x08), self.write(8, 0x28), self.write(8, 0x20),
                            self.write(10, 0x80), self.write(16, 0x01)], switch)

    def test_all_48_read_back_as_commanded(self):
        b = self.board
        pattern = [r % 3 == 0 or r in (1, 46, 47) for r in range(48)]
        for r, on in enumerate(pattern):
            b.relays[r] = on
        # The whole bank is read as its six group bytes.
        expected = []
        for g, port in enumerate(GROUP_PORTS):
            byte = sum(1 << i for i in range(8) if pattern[8 * g + i])
            expected.append(self.read(port, byte))
        relays = self.assertTraffic(expected, lambda: list(b.relays))
        self.assertEqual(relays, pattern)
        self.assertEqual([b.relays[r] for r in range(48)], pattern)
        self.assertEqual([b.relays.commanded(r) for r in range(48)], pattern)
        self.assertEqual(len(b.relays), 48)

    def test_read_back_is_a_bool_whatever_bit_the_relay_has(self):
        b = self.board
        b.groups[1] = 0x24
        # Relay 10 is bit 2 of group 1 and the library returns it in place (0x04).
        self.assertIs(self.assertTraffic([self.read(9, 0x24)], lambda: b.relays[10]), True)
        self.assertIs(b.relays[11], False)
        self.assertIs(b.relays.commanded(13), True)

    def test_stuck_relay_shows_in_read_back_not_in_what_was_commanded(self):
        b = self.board
        sim.stick_relay(self.base, 13, closed=True)
        sim.stick_relay(self.base, 14, closed=False)
        b.relays[13] = False
        b.relays[14] = True
        self.assertEqual((b.relays[13], b.relays.commanded(13)), (True, False))
        self.assertEqual((b.relays[14], b.relays.commanded(14)), (False, True))
        self.assertEqual(b.groups[1], 0x20)
        self.assertEqual(b.groups.commanded(1), 0x40)
        sim.unstick_relay(self.base, 14)
        self.assertTrue(b.relays[14])

    def test_groups_switch_eight_relays_at_once(self):
        b = self.board
        self.assertTraffic([self.write(17, 0xA5)], lambda: b.groups.__setitem__(4, 0xA5))
        self.assertEqual([b.relays[r] for r in range(32, 40)],
                         [True, False, True, False, False, True, False, True])
        self.assertEqual(list(b.groups), [0, 0, 0, 0, 0xA5, 0])
        self.assertEqual(b.groups.commanded(4), 0xA5)

    def test_reset_forgets_what_was_commanded_but_leaves_the_latches(self):
        b = self.board
        b.groups[0] = 0x0F
        b.groups[5] = 0xF0
        b.reset()
        self.assertEqual([b.groups.commanded(g) for g in range(6)], [0] * 6)
        self.assertEqual(list(b.groups), [0x0F, 0, 0, 0, 0, 0xF0])
        # The next switch starts from the forgotten shadow, not from the latch.
        self.assertTraffic([self.write(8, 0x80)], lambda: b.relays.__setitem__(7, True))


if __name__ == "__main__":
    unittest.main()
