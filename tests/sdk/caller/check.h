/* What the caller programs share: the board they use, where they place it,
 * and the check that ends the program with its number when it fails. */
#ifndef ORVEL_CALLER_CHECK_H
#define ORVEL_CALLER_CHECK_H

#define BOARD 0
#define BASE 0x300u

#define CHECK(number, condition) \
    do {                         \
        if (!(condition)) return (number); \
    } while (0)

#endif
