# Sourced by guest-checks in the guest: the orvel tool's whole case table
# (tools/tests/cases) on orvel.exe under Wine, over the simulated DLLs. The
# host made the share's tool-cases/run.sh from the cases (one line per command
# line, orvel_cli_cases_wine script) and judges what each run leaves in
# out/tool/ID.N.{out,err,rc}. The cases own their boards and files, so as many
# run at once as the guest has processors; the runs of one case run in turn.
# Uses guest-checks' hold and release.

tool_jobs=$(nproc)

# tool_cases_at DIR: the cases' folders (their orvel.ini) go to DIR.
tool_cases_at() {
    mkdir -p "$1" "$out/tool"
    cp -r /io/tool-cases/. "$1/"
}

# tool_case ID SHARED|-: a case begins; a shared one has its board held open
# under that name while its runs run.
tool_case() {
    tool_case_id=$1 tool_case_shared=$2
    tool_case_runs=()
}

# tool_run ID.N NAME=VALUE... -- ARGS...: a run of the case.
tool_run() { tool_case_runs+=("$(printf '%q ' "$@")"); }

# The case's runs, in the background once a processor is free. Shared
# cases run one at a time: hold and release share one release file.
tool_shared_case=""
tool_case_end() {
    while [ "$(jobs -rp | wc -l)" -ge "$tool_jobs" ]; do wait -n || true; done
    if [ "$tool_case_shared" != - ] && [ -n "$tool_shared_case" ]; then
        wait "$tool_shared_case" 2>/dev/null || true
    fi
    (
        echo "$(date +%T) tool case $tool_case_id"
        holding=""
        [ "$tool_case_shared" = - ] || ORVEL_SIM_SHARED=$tool_case_shared hold "tool/$tool_case_id.hold"
        for run in "${tool_case_runs[@]}"; do eval "tool_run_now $run"; done
        release
    ) &
    [ "$tool_case_shared" = - ] || tool_shared_case=$!
}

# tool_run_now ID.N NAME=VALUE... -- ARGS...: orvel.exe with only these
# ORVEL_ variables, standard input empty, as the host test runs the host tool.
tool_run_now() {
    local name=$1 status=0
    local -a env=()
    shift
    while [ "$1" != -- ]; do env+=("$1"); shift; done
    shift
    (
        cd /tmp/bin/sim || exit 125
        unset $(compgen -e | grep '^ORVEL_')
        export "${env[@]}"
        exec timeout -k 5 "$limit" wine orvel.exe "$@" </dev/null >"$out/tool/$name.out" 2>"$out/tool/$name.err"
    ) || status=$?
    echo "$status" >"$out/tool/$name.rc"
}

if [ -e /tmp/bin/sim/orvel.exe ] && [ -e /io/tool-cases/run.sh ]; then
    . /io/tool-cases/run.sh
    wait
fi
