# Sourced by guest-checks in the guest (in a subshell), as root: the host-built orvel tool
# and liborvel.so with ORVEL_DRIVER=ports on the emulated PC's real ports.
# boot-guest gives the guest a second UART at 0x301..0x308, whose scratch
# register (0x308) stands for relay group 0's latch of a board at 0x300;
# nothing answers at 0x340; COM1 sits at 0x3F8. Each run's output, error
# output and exit code go to $out/ports-NAME.{out,err,rc} for the host.
[ -x /io/ports/orvel ] || return 0
mkdir -p /tmp/ports
cp /io/ports/* /tmp/ports/
chmod 755 /tmp/ports /tmp/ports/*
export ORVEL_DRIVER=ports LD_LIBRARY_PATH=/tmp/ports

# prun NAME [COMMAND...] -- ARGS...: the tool with ARGS, under COMMAND if any.
prun() {
    local name=ports-$1 status=0 wrap=()
    shift
    while [ "$1" != -- ]; do wrap+=("$1"); shift; done
    shift
    echo "$(date +%T) $name"
    timeout -k 5 60 "${wrap[@]}" /tmp/ports/orvel "$@" >"$out/$name.out" 2>"$out/$name.err" || status=$?
    echo "$status" >"$out/$name.rc"
}

# The second UART's PnP device, as the serial driver has it bound.
com2=""
for device in /sys/bus/pnp/devices/*; do
    grep -qx PNP0501 "$device/id" 2>/dev/null && grep -q "io 0x301-0x308" "$device/resources" 2>/dev/null &&
        com2=$(basename "$device")
done
echo "${com2:-none}" >"$out/ports-com2.out"
grep -i -e serial -e '^0300' /proc/ioports >"$out/ports-ioports-before.out" || true

prun taken -- --base 0x300 info
[ -n "$com2" ] && echo "$com2" >/sys/bus/pnp/drivers/serial/unbind
cat /proc/ioports >"$out/ports-ioports-after.out"

prun write -- --base 0x300 group 0 0x5A
prun read -- --base 0x300 group 0
# Every value through the latch and back.
for value in $(seq 0 255); do
    /tmp/ports/orvel --base 0x300 group 0 "$value" >/dev/null 2>&1 &&
        /tmp/ports/orvel --base 0x300 group 0 2>/dev/null
done >"$out/ports-all.out"
prun com1 -- --base 0x3E0 info
prun empty-status -- --base 0x340 status
prun empty-selftest -- --base 0x340 selftest --yes

# orvel-modbus serving the board at 0x300 (its boards left safe on the way
# out): while it holds the board a second program placing it is refused; a
# Modbus master's write of group 0's coils reaches the latch at 0x308, read
# straight from /dev/port and back as discrete inputs; SIGTERM opens them.
port_byte() { dd if=/dev/port bs=1 skip=$(($1)) count=1 status=none | od -An -tx1 | tr -d ' \n'; }
poll() { timeout -k 5 30 /tmp/ports/mbpoll -m tcp -a 1 -p 1502 -o 5 -0 -1 "$@"; }
/tmp/ports/orvel-modbus --board 0=0x300 --listen 127.0.0.1:1502 --safe-on-exit \
    >"$out/ports-modbus-server.out" 2>"$out/ports-modbus-server.err" &
server=$!
for _ in $(seq 200); do grep -q listening "$out/ports-modbus-server.err" && break; sleep 0.1; done
prun second -- --base 0x300 group 0
# Coils 0 to 7 as 0x5A: bit 0 first.
poll -t 0 -r 0 127.0.0.1 0 1 0 1 1 0 1 0 >"$out/ports-modbus-write.out" 2>&1
port_byte 0x308 >"$out/ports-modbus-port.out"
poll -t 1 -r 0 -c 8 127.0.0.1 >"$out/ports-modbus-read.out" 2>&1
kill -TERM "$server"
status=0
wait "$server" || status=$?
echo "$status" >"$out/ports-modbus-server.rc"
port_byte 0x308 >"$out/ports-modbus-after.out"

prun nonroot setpriv --reuid=65534 --regid=65534 --clear-groups -- --base 0x300 info
