# Sourced by scripts/run-wine-tests on the host: the programs of the guest's
# tests/wine/windows-programs.sh. windows_programs_prepare puts them in the
# share and runs the host builds of the demo and the SDK's caller with the
# trace on; windows_programs_judge compares. Uses run-wine-tests' share, win,
# host, out, missing_inputs, pass, fail, not_run, ran, rc and lines.

sdk=$host/tests/sdk
sdk_callers=(mingw "$sdk/consumer-mingw" msvc "$sdk/consumer-clang-msvc")

# put_as DIR FILE NAME: FILE into the share's bin/DIR as NAME, if it exists.
put_as() {
    if [ -e "$2" ]; then cp "$2" "$share/bin/$1/$3"; else missing_inputs+=("$2"); fi
}

# host_trace NAME PROGRAM: the host program's driver requests, in order.
host_trace() {
    [ -x "$2" ] || return 0
    env -u ORVEL_SIM_SHARED -u ORVEL_BASE -u ORVEL_CONFIG ORVEL_SIM_TRACE=1 "$2" >"$share/host-$1.out" 2>&1 || true
    driver_lines <"$share/host-$1.out" >"$share/host-$1.trace"
}

# The trace's lines, wherever they went and whatever line they interrupt.
driver_lines() { tr -d '\r' | grep -o 'driver: .*' | cut -c9- || true; }

windows_programs_prepare() {
    local i
    for ((i = 0; i < ${#sdk_callers[@]}; i += 2)); do
        put_as sim "${sdk_callers[i + 1]}/orvel_caller.exe" "orvel_caller_${sdk_callers[i]}.exe"
        put_as sim "${sdk_callers[i + 1]}/sim/orvel_sim_caller.exe" "orvel_sim_caller_${sdk_callers[i]}.exe"
    done
    put win "$win/orvel.exe"
    host_trace demo "$host/examples/orvel_demo"
    host_trace caller "$sdk/orvel_sdk_caller"
    # What the host tool says of an orvel.ini that is not there, with the guest's path.
    if [ -x "$host/tools/orvel/orvel" ]; then
        local status=0
        env -u ORVEL_SIM_SHARED -u ORVEL_BASE -u ORVEL_SIM_TRACE ORVEL_CONFIG=/no-such-folder/orvel.ini \
            "$host/tools/orvel/orvel" status >/dev/null 2>"$share/host-config-missing.err" || status=$?
        echo "$status" >"$share/host-config-missing.rc"
        sed -i 's|/no-such-folder/orvel.ini|Z:\\tmp\\no-such-folder\\orvel.ini|' "$share/host-config-missing.err"
    fi
}

# trace_check NAME WHAT HOST FILES...: exits 0 and makes the host program's requests.
trace_check() {
    local name=$1 what=$2 expected=$share/host-$3.trace
    shift 3
    if ! ran "$name" || [ ! -s "$expected" ]; then
        not_run "$what" "$@"
    elif [ "$(rc "$name")" = 0 ] && diff -q <(cat "$out/$name.out" "$out/$name.err" | driver_lines) "$expected" >/dev/null; then
        pass "$what ($(wc -l <"$expected") requests)"
    else
        fail "$what" "exit $(rc "$name")" \
            "$(diff <(cat "$out/$name.out" "$out/$name.err" | driver_lines) "$expected" | head -20)"
    fi
}

# info_check DIR DESCRIPTION: orvel.exe's info names the orvel.dll beside it.
info_check() {
    local version what="orvel.exe --json info in bin/$1 names the orvel.dll beside it, from its version resource"
    version=$(sed -n 's/^#define ORVEL_VERSION_STRING "\(.*\)"/\1/p' include/orvel.h)
    local expected="\\\\$1\\\\orvel.dll\",\"version\":\"$version.0\",\"description\":\"$2\"}"
    if ! ran "info-$1"; then
        not_run "$what" "$win/orvel.exe"
    elif lines "info-$1" | grep -qF "$expected"; then
        pass "$what"
    else
        fail "$what" "expected ...$expected" "$(lines "info-$1" | head -5)" "$(head -5 "$out/info-$1.err")"
    fi
}

windows_programs_judge() {
    local i kind dir sim_dlls=("$win/sim/orvel.dll" "$win/sim/orvel_simdriver.dll")
    trace_check demo-trace "orvel_demo.exe (MinGW) makes the host demo's driver requests" demo \
        "${sim_dlls[@]}" "$win/orvel_demo.exe" "$host/examples/orvel_demo"
    trace_check demo-msvc-trace "the MSVC-linked demo makes the host demo's driver requests" demo \
        "${sim_dlls[@]}" "$msvc_demo" "$host/examples/orvel_demo"
    for ((i = 0; i < ${#sdk_callers[@]}; i += 2)); do
        kind=${sdk_callers[i]} dir=${sdk_callers[i + 1]}
        trace_check "caller-$kind" "the SDK's caller linked by $kind calls all nineteen and makes the host caller's requests" \
            caller "${sim_dlls[@]}" "$dir/orvel_caller.exe" "$sdk/orvel_sdk_caller"
        what="the SDK's caller of the simulated board linked by $kind passes its checks"
        if ! ran "sim-caller-$kind"; then
            not_run "$what" "${sim_dlls[@]}" "$dir/sim/orvel_sim_caller.exe"
        elif [ "$(rc "sim-caller-$kind")" = 0 ]; then
            pass "$what"
        else
            fail "$what" "check $(rc "sim-caller-$kind") failed" "$(head -5 "$out/sim-caller-$kind.err")"
        fi
    done
    info_check sim "orvel I/O board library (simulated board)"
    info_check win "orvel I/O board library"

    what="orvel.exe given an orvel.ini that is not there says so as the host tool does"
    if ! ran config-missing || [ ! -e "$share/host-config-missing.rc" ]; then
        not_run "$what" "$win/orvel.exe" "$host/tools/orvel/orvel"
    elif [ "$(rc config-missing)" = "$(cat "$share/host-config-missing.rc")" ] &&
        diff -q <(tr -d '\r' <"$out/config-missing.err") "$share/host-config-missing.err" >/dev/null; then
        pass "$what"
    else
        fail "$what" "exit $(rc config-missing)" "$(diff <(tr -d '\r' <"$out/config-missing.err") "$share/host-config-missing.err")"
    fi
}
