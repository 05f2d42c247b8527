# The share's systemd-run: run by the guest's orvel-guest.service once
# systemd has taken over from the guest's init (after guest-checks, so the
# test UART at 0x301..0x308 is already unbound from the serial driver).
# Installs orvel-modbus as packaging/linux/orvel-modbus.service says, with
# the port driver on the guest's ports, and drives it with systemctl: start,
# a Modbus master's coil write reaching the latch at 0x308 (read from
# /dev/port), stop with the relays opened. Results in the share's out/unit-*.
out=/io/out
echo "$(date +%T) systemd $(systemctl --version | head -1)"
install -m 755 /io/ports/orvel-modbus /usr/local/bin/orvel-modbus
install -m 755 /io/ports/mbpoll /usr/local/bin/mbpoll
cp /io/ports/*.so* /usr/local/lib/ && ldconfig
install -m 644 /io/orvel-modbus.service /etc/systemd/system/orvel-modbus.service
echo 'ORVEL_MODBUS_OPTIONS=--board 0=0x300 --listen 127.0.0.1:1502' >/etc/default/orvel-modbus
systemctl daemon-reload

port_byte() { dd if=/dev/port bs=1 skip=$(($1)) count=1 status=none | od -An -tx1 | tr -d ' \n'; }
poll() { timeout -k 5 30 mbpoll -m tcp -a 1 -p 1502 -o 5 -0 -1 "$@"; }

timeout 60 systemctl start orvel-modbus
echo $? >"$out/unit-start.rc"
systemctl show -p ActiveState,User,DynamicUser orvel-modbus >"$out/unit-start.out"
for _ in $(seq 100); do
    poll -t 1 -r 0 -c 1 127.0.0.1 >/dev/null 2>&1 && break
    sleep 0.2
done
# Coils 0 to 7 as 0xA5: bit 0 first.
poll -t 0 -r 0 127.0.0.1 1 0 1 0 0 1 0 1 >"$out/unit-write.out" 2>&1
port_byte 0x308 >"$out/unit-port.out"
timeout 60 systemctl stop orvel-modbus
echo $? >"$out/unit-stop.rc"
systemctl show -p ActiveState,Result,ExecMainStatus orvel-modbus >"$out/unit-stop.out"
port_byte 0x308 >"$out/unit-after.out"
journalctl -u orvel-modbus --no-pager -o cat >"$out/unit-journal.out" 2>&1
echo "$(date +%T) done"
