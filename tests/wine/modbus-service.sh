# Sourced by guest-checks: orvel-modbus.exe as a Windows service under Wine's
# service control manager. Registered with sc, started, asked by a Modbus
# master, stopped (its boards left safe) and deleted; each step's output and
# exit code in out/service-STEP.* (sc query's state while it runs, once it
# stopped, and after it was deleted), the service's log in out/service.log.
# Started from a console instead, --service says how to register it (exit 2).
if [ -e /tmp/bin/sim/orvel-modbus.exe ] && [ -e /tmp/bin/sim/modbus_client.exe ]; then
    run service-console sim orvel-modbus.exe --service --board 0=0x300

    service_log=/tmp/orvel-modbus-service.log
    rm -f "$service_log"
    # service_step STEP COMMAND...: a command under Wine (sc, the client), at
    # most a minute.
    service_step() {
        local name=service-$1 status=0
        shift
        echo "$(date +%T) $name"
        (cd /tmp/bin/sim && timeout -k 5 60 wine "$@" >"$out/$name.out" 2>"$out/$name.err") || status=$?
        echo "$status" >"$out/$name.rc"
    }
    # service_wait STEP TEXT: until TEXT is in the service's log, at most
    # two minutes (a process start takes seconds under emulation).
    service_wait() {
        local name=service-$1 status=1
        for _ in $(seq 1200); do
            grep -q "$2" "$service_log" 2>/dev/null && { status=0; break; }
            sleep 0.1
        done
        echo "$status" >"$out/$name.rc"
        : >"$out/$name.out"
    }
    service_step create sc create orvel-modbus \
        binPath= 'Z:\tmp\bin\sim\orvel-modbus.exe --service --board 0=0x300 --listen 127.0.0.1:15021 --log Z:\tmp\orvel-modbus-service.log --safe-on-exit'
    service_step start sc start orvel-modbus
    service_wait listening "listening on 127.0.0.1:15021"
    service_step query-running sc query orvel-modbus
    service_step client modbus_client.exe 15021
    service_step stop sc stop orvel-modbus
    service_wait stopped "stopped"
    service_step query-stopped sc query orvel-modbus
    service_step delete sc delete orvel-modbus
    service_step query sc query orvel-modbus
    cp "$service_log" "$out/service.log" 2>/dev/null || true
fi
