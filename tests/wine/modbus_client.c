/* A Modbus TCP master for the Wine checks: against orvel-modbus.exe on the
 * simulated board, writes coil 10 and reads it back as a coil and as a
 * discrete input, then sets analog output 1 to 0x1234, enables the outputs
 * and reads it back through input register 1 (channel 1 loops output 1
 * back on the simulated board). One line a step; exit 0 when all hold. */
#include <winsock2.h>
#include <windows.h>

#include <modbus/modbus.h>
#include <stdio.h>
#include <stdlib.h>

static int failures = 0;

static void check(int ok, const char* what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) failures++;
}

int main(int argc, char** argv) {
    int port = argc > 1 ? atoi(argv[1]) : 1502;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
    uint8_t bit = 0;
    uint16_t word = 0;
    int connected = 0;
    int attempt;
    modbus_set_slave(ctx, 1);
    for (attempt = 0; attempt < 100 && !connected; attempt++) {   /* the server may still be starting */
        connected = modbus_connect(ctx) == 0;
        if (!connected) Sleep(200);
    }
    check(connected, "connected to orvel-modbus");
    if (!connected) return 1;
    check(modbus_write_bit(ctx, 10, 1) == 1, "write coil 10");
    check(modbus_read_bits(ctx, 10, 1, &bit) == 1 && bit == 1, "coil 10 reads 1");
    bit = 0;
    check(modbus_read_input_bits(ctx, 10, 1, &bit) == 1 && bit == 1, "discrete input 10 (relay 10 read back) reads 1");
    check(modbus_write_register(ctx, 1, 0x1234) == 1, "write holding register 1 = 0x1234");
    check(modbus_write_bit(ctx, 48, 1) == 1, "write coil 48 (analog outputs on)");
    check(modbus_read_input_registers(ctx, 1, 1, &word) == 1 && word == 4660, "input register 1 reads 4660");
    check(modbus_read_bits(ctx, 0, 1, &bit) == 1 && modbus_set_slave(ctx, 17) == 0 &&
              modbus_read_bits(ctx, 0, 1, &bit) == -1, "unit 17 refused");
    modbus_close(ctx);
    modbus_free(ctx);
    printf("%s\n", failures ? "some checks failed" : "all checks passed");
    return failures ? 1 : 0;
}
