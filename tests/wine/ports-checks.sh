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

# A second program while another holds the board's first port's lock, as
# a placed board's program does (the guest has no other program to place
# one and wait).
mkdir -p /run/lock/orvel
flock /run/lock/orvel/port-0300.lock sleep 30 &
holder=$!
for _ in $(seq 100); do flock -n /run/lock/orvel/port-0300.lock true || break; sleep 0.1; done
prun second -- --base 0x300 group 0
kill "$holder"
wait "$holder" 2>/dev/null

prun nonroot setpriv --reuid=65534 --regid=65534 --clear-groups -- --base 0x300 info
