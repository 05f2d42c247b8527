#!/bin/sh
# packaging/linux/orvel-modbus.service as systemd reads it: a copy whose
# ExecStart runs the built program, through `systemd-analyze verify`.
#   systemd_unit_test.sh UNIT PROGRAM      (exit 77: no systemd-analyze here)
set -eu
unit=$1 program=$2
command -v systemd-analyze >/dev/null || { echo "no systemd-analyze: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=/usr/local/bin/orvel-modbus |ExecStart=$program |" "$unit" >"$dir/orvel-modbus.service"
grep -q "^ExecStart=$program --safe-on-exit " "$dir/orvel-modbus.service" || {
    echo "the unit's ExecStart is not /usr/local/bin/orvel-modbus --safe-on-exit ..."
    exit 1
}
# verify exits 0 past keys it ignores (a typo, a value it cannot parse): any
# line it says about this unit is a fault.
status=0
said=$(systemd-analyze verify "$dir/orvel-modbus.service" 2>&1) || status=$?
echo "$said"
if [ "$status" -ne 0 ] || echo "$said" | grep -q "orvel-modbus.service"; then
    echo "systemd-analyze verify: exit $status"
    exit 1
fi
echo "systemd-analyze verify: no complaint"
