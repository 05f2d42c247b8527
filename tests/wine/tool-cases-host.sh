# Sourced by scripts/run-wine-tests on the host: the orvel tool's whole case
# table (tools/tests/cases) for orvel.exe under Wine. tool_cases_prepare puts
# the guest's script for tests/wine/tool-cases.sh in the share before the run;
# tool_cases_judge compares what the guest recorded with the cases, as the
# host test (tools/tests/cli_case_test.cpp) compares the host tool's runs.
# Uses run-wine-tests' share, host, missing_inputs, pass, fail and not_run.

tool_cases=tools/tests/cases
tool_cases_tool=$host/tools/tests/orvel_cli_cases_wine

tool_cases_prepare() {
    if [ -x "$tool_cases_tool" ]; then
        "$tool_cases_tool" script "$tool_cases" "$share/tool-cases"
    else
        missing_inputs+=("$tool_cases_tool")
    fi
}

tool_cases_judge() {
    local line
    if [ ! -x "$tool_cases_tool" ] || [ ! -d "$share/out/tool" ]; then
        not_run "orvel.exe passes the tool's case table ($tool_cases)" "$tool_cases_tool" \
            "$win/sim/orvel.dll" "$win/sim/orvel_simdriver.dll" "$win/orvel.exe" "$win/wine/hold_board.exe"
        return
    fi
    while IFS= read -r line; do
        case $line in
        "pass  "*) pass "${line#pass  }" ;;
        "FAIL  "*) fail "${line#FAIL  }" ;;
        *) echo "$line" ;;
        esac
    done < <("$tool_cases_tool" judge "$tool_cases" "$share/out/tool" || true)
}
