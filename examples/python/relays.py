"""Board 0 at a port base (0x300 unless given): relay 13 switched on, the
48 relays read back, one line for each one closed.

    python relays.py [--simulated] [BASE]

With the orvel package installed from its wheel. --simulated (or
ORVEL_SIMULATION=1 in the environment) runs it on the simulated board the
Windows wheels carry instead of the board; on Linux the host library always
is the simulation."""
import argparse
import sys

import orvel


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", nargs="?", default="0x300", type=lambda text: int(text, 16),
                        help="the board's port base in hex, 0x100 to 0xFFE0 (default 0x300)")
    parser.add_argument("--simulated", action="store_true", help="the simulated board, not the board")
    args = parser.parse_args()
    if args.simulated:
        orvel.use_simulation()
    try:
        board = orvel.Board(0, base=args.base)   # raises when the ports were not claimed
    except orvel.OrvelError as e:
        print(f"board 0: {e}", file=sys.stderr)
        return 1
    board.relays[13] = True
    for relay, closed in enumerate(board.relays):
        if closed:
            print(f"relay {relay} closed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
