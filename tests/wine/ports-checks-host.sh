# Sourced by scripts/run-wine-tests: the port driver on the guest's real
# (emulated) ports, run by tests/wine/ports-checks.sh in the guest.
# ports_checks_prepare puts the host-built orvel tool and its libraries
# (bookworm amd64, as the guest) in the share's ports/, with orvel-modbus,
# the host's mbpoll as its Modbus master and the libmodbus both use;
# ports_checks_judge reads what the guest recorded.
libmodbus=$(/sbin/ldconfig -p | awk '$1 == "libmodbus.so.5" { print $NF; exit }')
ports_inputs=("$host/tools/orvel/orvel" "$host/liborvel.so" "$host/simdriver/liborvel_simdriver.so"
    "$host/tools/modbus/orvel-modbus" "$(command -v mbpoll || echo mbpoll)" "${libmodbus:-libmodbus.so.5}")

ports_checks_prepare() {
    local file
    cp $wine_tests/ports-checks.sh "$share/"
    # After guest-checks, the guest's init hands over to systemd, which runs
    # this with the unit as shipped.
    cp $wine_tests/systemd-checks.sh "$share/systemd-run"
    cp packaging/linux/orvel-modbus.service "$share/"
    mkdir -p "$share/ports"
    for file in "${ports_inputs[@]}"; do
        if [ -e "$file" ]; then cp "$file" "$share/ports/"; else missing_inputs+=("$file"); fi
    done
}

# ports_check WHAT NAME RC-TEST PATTERN...: run NAME's exit code passes
# RC-TEST ("0" or "!0") and its output and error output hold each pattern.
ports_check() {
    local what="ORVEL_DRIVER=ports: $1" name=ports-$2 want=$3 pattern text
    shift 3
    if ! ran "$name"; then
        not_run "$what" "${ports_inputs[@]}"
        return
    fi
    text=$(cat "$out/$name.out" "$out/$name.err")
    if { [ "$want" = 0 ] && [ "$(rc "$name")" != 0 ]; } || { [ "$want" = '!0' ] && [ "$(rc "$name")" = 0 ]; }; then
        fail "$what" "exit $(rc "$name")" "$text"
        return
    fi
    for pattern; do
        if ! grep -qE -- "$pattern" <<<"$text"; then
            fail "$what" "no line matches /$pattern/" "$text"
            return
        fi
    done
    pass "$what"
}

ports_checks_judge() {
    local com2
    com2=$(cat "$out/ports-com2.out" 2>/dev/null || echo none)
    if [ "$com2" = none ]; then
        fail "ORVEL_DRIVER=ports: the guest's second UART (PNP0501, 0x301-0x308) is found" \
            "$(cat "$out/ports-ioports-before.out" 2>/dev/null)"
    fi
    ports_check "0x300 is refused while the serial driver holds 0x301-0x308" taken '!0' \
        'refused: .* lists 0301-0308 for serial'
    ports_check "once unbound, 'group 0 0x5A' at 0x300 is written" write 0
    ports_check "and 'group 0' in another process reads 0x5A back" read 0 '^group 0: 0x5A$'
    local what="ORVEL_DRIVER=ports: all 256 values written to group 0 read back"
    if [ ! -e "$out/ports-all.out" ]; then
        not_run "$what" "${ports_inputs[@]}"
    elif diff -q "$out/ports-all.out" <(for v in $(seq 0 255); do printf 'group 0: 0x%02X\n' "$v"; done) >/dev/null; then
        pass "$what"
    else
        fail "$what" "$(wc -l <"$out/ports-all.out") lines" "$(head -3 "$out/ports-all.out")"
    fi
    ports_check "0x3E0 (COM1 and the disk controller at its top) is refused" com1 '!0' \
        'ports 0x3E0-0x3FF refused: .* lists 03f[0-9a-f]-03f[0-9a-f] for '
    ports_check "on an empty bus (0x340) the status reads 0xFF" empty-status 0 'status 0xFF'
    ports_check "on an empty bus selftest fails naming relays" empty-selftest '!0' 'FAIL +relay [0-9]+'
    local served="orvel-modbus serving 0x300"
    ports_check "$served: a second program placing the board is refused" second '!0' \
        'another program holds port 0300'
    local port after
    port=$(cat "$out/ports-modbus-port.out" 2>/dev/null)
    after=$(cat "$out/ports-modbus-after.out" 2>/dev/null)
    if ! ran ports-modbus-server; then
        not_run "ORVEL_DRIVER=ports: $served answers a Modbus master" "${ports_inputs[@]}"
    elif [ "$port" = 5a ] && diff -q <(grep '^\[' "$out/ports-modbus-read.out") \
        <(printf '[%d]: \t%d\n' 0 0 1 1 2 0 3 1 4 1 5 0 6 1 7 0) >/dev/null; then
        pass "ORVEL_DRIVER=ports: $served: coils 0 to 7 written 0x5A reach port 0x308 and read back"
    else
        fail "ORVEL_DRIVER=ports: $served: coils 0 to 7 written 0x5A reach port 0x308 and read back" "port 0x308: $port" \
            "$(cat "$out/ports-modbus-write.out" "$out/ports-modbus-read.out" "$out/ports-modbus-server.err")"
    fi
    if ! ran ports-modbus-server; then
        not_run "ORVEL_DRIVER=ports: $served stops on SIGTERM with its relays opened" "${ports_inputs[@]}"
    elif [ "$(rc ports-modbus-server)" = 0 ] && [ "$after" = 00 ]; then
        pass "ORVEL_DRIVER=ports: $served stops on SIGTERM with its relays opened (--safe-on-exit)"
    else
        fail "ORVEL_DRIVER=ports: $served stops on SIGTERM with its relays opened (--safe-on-exit)" \
            "exit $(rc ports-modbus-server), port 0x308: $after" "$(cat "$out/ports-modbus-server.err")"
    fi
    ports_check "without CAP_SYS_RAWIO the driver is not open, and says why" nonroot '!0' \
        'driver not open' 'setcap cap_sys_rawio\+ep'
    systemd_checks_judge
}

# packaging/linux/orvel-modbus.service under the guest's systemd
# (tests/wine/systemd-checks.sh).
systemd_checks_judge() {
    local unit="orvel-modbus.service under systemd, ORVEL_DRIVER=ports" state port after
    local said
    said=$(cat "$out/unit-start.out" "$out/unit-write.out" "$out/unit-stop.out" "$out/unit-journal.out" \
        "$share/systemd.log" 2>/dev/null)
    if ! ran unit-start; then
        not_run "$unit" "${ports_inputs[@]}"
        return
    fi
    state=$(cat "$out/unit-start.out")
    port=$(cat "$out/unit-port.out" 2>/dev/null)
    if [ "$(rc unit-start)" = 0 ] && grep -qx ActiveState=active <<<"$state" &&
        grep -qx DynamicUser=yes <<<"$state" && [ "$port" = a5 ]; then
        pass "$unit: systemctl start runs it as a user of its own; coils 0 to 7 written 0xA5 reach port 0x308"
    else
        fail "$unit: systemctl start runs it as a user of its own; coils 0 to 7 written 0xA5 reach port 0x308" \
            "exit $(rc unit-start), port 0x308: $port" "$said"
    fi
    after=$(cat "$out/unit-after.out" 2>/dev/null)
    if ran unit-stop && [ "$(rc unit-stop)" = 0 ] && grep -qx Result=success "$out/unit-stop.out" &&
        [ "$after" = 00 ] && grep -q "boards left in the safe state" "$out/unit-journal.out"; then
        pass "$unit: systemctl stop ends it cleanly with its relays opened"
    else
        fail "$unit: systemctl stop ends it cleanly with its relays opened" "port 0x308: $after" "$said"
    fi
}
