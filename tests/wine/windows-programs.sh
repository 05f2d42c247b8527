# Sourced by guest-checks in the guest: Windows programs over the simulated
# DLLs with the simulated driver's trace on (ORVEL_SIM_TRACE=1), whose driver
# requests the host compares with the host build's of the same program: the
# demo (MinGW- and MSVC-linked) and the SDK's caller through each import
# library. Then the SDK's world-around-the-board caller; orvel.exe's info
# beside the simulated and the shipped orvel.dll; and orvel.exe given an
# orvel.ini that is not there. Uses guest-checks' run.
(
    unset ORVEL_SIM_SHARED ORVEL_BASE ORVEL_CONFIG
    export ORVEL_SIM_TRACE=1
    run demo-trace sim orvel_demo.exe
    run demo-msvc-trace sim orvel_demo_msvc.exe
    run caller-mingw sim orvel_caller_mingw.exe
    run caller-msvc sim orvel_caller_msvc.exe
)
(
    unset ORVEL_SIM_SHARED ORVEL_BASE ORVEL_CONFIG ORVEL_SIM_TRACE
    run sim-caller-mingw sim orvel_sim_caller_mingw.exe
    run sim-caller-msvc sim orvel_sim_caller_msvc.exe
    run info-sim sim orvel.exe --json info
    run info-win win orvel.exe --json info
    ORVEL_CONFIG='Z:\tmp\no-such-folder\orvel.ini' run config-missing sim orvel.exe status
)
