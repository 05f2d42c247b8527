"""Damaged copies of the pages (docs/languages.md unless named) that each case must reject: texts of
the page replaced (each must occur there once), and a piece of the message
the case must fail with, so that it fails for the fault put in."""
from collections import namedtuple

# `page`: the page's file name; the Languages.* cases read languages.md.
Edited = namedtuple("Edited", "case name edits expected page", defaults=("languages.md",))


def Mutant(case, name, old, new, expected, page="languages.md"):
    return Edited(case, name, ((old, new),), expected, page)

FUNCTIONS_CHECK = "    if (!setBaseAdrs || !faultFlagsGet || !relayChanSet || !relayChanGet) {"

MUTANTS = [
    # The run-time loading example's pointer types.
    Mutant("Declarations.C", "signed base", "(int32_t board, uint32_t base)", "(int32_t board, int32_t base)",
           "SetBaseAdrs: declared void (int32, int32), orvel.h has void (int32, uint32)"),
    Mutant("Declarations.C", "cdecl pointer", "typedef int32_t (ORVEL_CALL *FaultFlagsGetFn)",
           "typedef int32_t (*FaultFlagsGetFn)", "FaultFlagsGetFn: no ORVEL_CALL"),

    Mutant("Declarations.CSharp", "signed relay", "int RelayChanGet(int board, uint relay)",
           "int RelayChanGet(int board, int relay)",
           "RelayChanGet: declared int32 (int32, int32), orvel.h has int32 (int32, uint32)"),
    Mutant("Declarations.CSharp", "function dropped",
           "    [DllImport(Dll, CallingConvention = Call, ExactSpelling = true)] public static extern void WatchdogRefresh(int board);\n",
           "", "WatchdogRefresh: not declared"),
    Mutant("Declarations.CSharp", "64-bit result", "extern int Digitize(", "extern long Digitize(",
           "Digitize: declared int64 (int32)"),
    Mutant("Declarations.CSharp", "cdecl", "Call = CallingConvention.StdCall", "Call = CallingConvention.Cdecl",
           "calling convention CallingConvention.Cdecl"),
    Mutant("Declarations.CSharp", "port access flag dropped", "    public const int FaultPortAccessFailed = 0x04;\n", "",
           "no constant for ORVEL_FAULT_PORT_ACCESS_FAILED"),

    Mutant("Declarations.Python", "signed group", '"RelayGroupSet": (None, [c_int32, c_uint32, c_int32])',
           '"RelayGroupSet": (None, [c_int32, c_int32, c_int32])', "RelayGroupSet: declared void (int32, int32, int32)"),
    Mutant("Declarations.Python", "function dropped", '    "StatusGet": (c_int32, [c_int32]),\n', "",
           "StatusGet: not declared"),
    Mutant("Declarations.Python", "no result", '"CounterGet": (c_int32,', '"CounterGet": (None,',
           "CounterGet: declared void (int32, int32), orvel.h has int32 (int32, int32)"),

    Mutant("Declarations.VBA", "PtrSafe dropped", "Public Declare PtrSafe Sub RelayChanSet",
           "Public Declare Sub RelayChanSet", "RelayChanSet: no PtrSafe"),
    Mutant("Declarations.VBA", "16-bit Integer",
           'Public Declare Sub DacOutputSet Lib "orvel.dll" (ByVal board As Long, ByVal outputNumber As Long',
           'Public Declare Sub DacOutputSet Lib "orvel.dll" (ByVal board As Long, ByVal outputNumber As Integer',
           "#Else branch: DacOutputSet: declared void (32 bits, 16 bits, 32 bits)"),
    Mutant("Declarations.VBA", "by reference", 'PtrSafe Function StatusGet Lib "orvel.dll" (ByVal board As Long)',
           'PtrSafe Function StatusGet Lib "orvel.dll" (board As Long)', "StatusGet: 'board As Long' is passed by reference"),
    Mutant("Declarations.VBA", "Sub called with parentheses", "    RelayChanSet 0, 13, 1",
           "    RelayChanSet(0, 13, 1)", "a Sub called with parentheses"),
    Mutant("Declarations.VBA", "negative hex base", "SetBaseAdrs 0, &H300", "SetBaseAdrs 0, &HE000",
           "&HE000 is a negative Integer"),

    Mutant("Declarations.VBNet", "signed relay",
           'Public Declare Sub RelayChanSet Lib "orvel.dll" (ByVal board As Integer, ByVal relay As UInteger',
           'Public Declare Sub RelayChanSet Lib "orvel.dll" (ByVal board As Integer, ByVal relay As Integer',
           "RelayChanSet: declared void (int32, int32, int32)"),
    Mutant("Declarations.VBNet", "function dropped",
           '    Public Declare Sub CountersModeSet Lib "orvel.dll" (ByVal board As Integer, ByVal mode As Integer)\n',
           "", "CountersModeSet: not declared"),

    Mutant("C.Linked", "misspelt function", "    RelayChanSet(0, 13, 1);", "    RelayChannelSet(0, 13, 1);",
           "implicit declaration of function"),
    Mutant("C.Linked", "other base", "    SetBaseAdrs(0, 0x300);\n    if (FaultFlagsGet(0) != 0) {   /*",
           "    SetBaseAdrs(0, 0x310);\n    if (FaultFlagsGet(0) != 0) {   /*", "driver requests differ"),

    # Either check stands in for the other when the DLL is missing (GetProcAddress
    # finds nothing in no module): only both gone crash there.
    Edited("C.LoadedAtRunTime", "no checks", (("    if (dll == NULL) {", "    if (0) {"), (FUNCTIONS_CHECK, "    if (0) {")),
           "without orvel.dll: exit -11"),
    Mutant("C.LoadedAtRunTime", "no check of GetProcAddress", FUNCTIONS_CHECK, "    if (0) {",
           "with another library as orvel.dll: exit -11"),
    Mutant("C.LoadedAtRunTime", "relay read at the wrong number",
           "if (relayChanGet(0, relay) != 0)", "if (relayChanGet(0, relay + 1) != 0)", "output 'relay 12 closed\\n'"),

    Mutant("C.WindowsCompilers", "no windows.h", "#include <stdio.h>\n#include <windows.h>\n", "#include <stdio.h>\n",
           "gcc failed"),

    # Each C# platform: the example as it compiles and runs.
    *[m for platform in ("x86", "x64", "anycpu") for m in (
        Mutant(f"CSharp.{platform}", "int loop counter", "for (uint relay = 0; relay < 48; relay++)",
               "for (int relay = 0; relay < 48; relay++)", "error CS1503"),
        Mutant(f"CSharp.{platform}", "no using System", "using System;\n\npublic static class Program", "public static class Program",
               "error CS0246"),
        Mutant(f"CSharp.{platform}", "other DLL name", 'const string Dll = "orvel.dll";',
               'const string Dll = "orvel32.dll";', "DllNotFoundException"),
    )],

    Mutant("Python.AsOnWindows", "current folder", 'lib = ctypes.WinDLL(os.path.join(here, "orvel.dll"))',
           'lib = ctypes.WinDLL(os.path.abspath("orvel.dll"))', "OSError"),
    Mutant("Python.AsOnWindows", "CDLL", 'lib = ctypes.WinDLL(os.path.join(here, "orvel.dll"))',
           'lib = ctypes.CDLL(os.path.join(here, "orvel.dll"))', "loaded through CDLL"),
    Mutant("Python.OnHost", "no result type", '"RelayChanGet": (c_int32, [c_int32, c_uint32])',
           '"RelayChanGet": (None, [c_int32, c_uint32])', "output 'relay 0 closed\\nrelay 1 closed"),
]

# Every page's blocks (the case Blocks, page_blocks.py): a fault in a block
# it runs or checks, and a block left without a verdict. Every page also gets
# an unmarked block put in after its first line (languages_test.py).
def BlocksMutant(page, name, old, new, expected):
    return Mutant("Blocks", name, old, new, expected, page)


def Unmarked(page, marker):
    return BlocksMutant(page, "untested mark dropped", f"<!-- untested: {marker} -->\n", "",
                        "no check for this kind of block")


BUILD_COMMANDS = "command lines of this build"
NO_PACKAGE = "needs the installed Windows package (tests/sdk builds against it)"

MUTANTS += [
    BlocksMutant("README.md", "misspelt function", "RelayChanSet(0, 10, 1);", "RelayChannelSet(0, 10, 1);",
                 "implicit declaration of function"),
    BlocksMutant("README.md", "output out of range", "board.outputs[1] = 0x1234", "board.outputs[4] = 0x1234",
                 "OutOfRangeError"),
    Unmarked("README.md", "command lines; tools/modbus/tests runs the server"),

    BlocksMutant("api.md", "signed base", "void SetBaseAdrs(int32_t board, uint32_t base);",
                 "void SetBaseAdrs(int32_t board, int32_t base);",
                 "SetBaseAdrs: declared void (int32, int32), orvel.h has void (int32, uint32)"),
    BlocksMutant("api.md", "argument missing", "RelayChanSet(0, 13, 1);           /*",
                 "RelayChanSet(0, 13);              /*", "too few arguments"),

    Unmarked("cli.md", "the synopsis"),
    Unmarked("development.md", "a case file's text"),
    Unmarked("languages.md", NO_PACKAGE),
    Unmarked("modbus.md", "the synopsis"),
    BlocksMutant("performance.md", "untested mark dropped",
                 "<!-- untested: a command line of this build -->\n```\nscripts/run-bench", "```\nscripts/run-bench",
                 "no check for this kind of block"),
    Unmarked("sdk.md", NO_PACKAGE),
    Unmarked("x64.md", "a diagram"),

    BlocksMutant("python.md", "group out of range", "board.groups[4] = 0xA5", "board.groups[6] = 0xA5",
                 "OutOfRangeError"),
    BlocksMutant("python.md", "busy reads out of range", "sim.set_busy_reads(0x300, 3)  ",
                 "sim.set_busy_reads(0x300, -3) ", "OutOfRangeError"),

    BlocksMutant("simulated-board.md", "VBA Sub called with parentheses", "    SetBaseAdrs 0, &H300&",
                 "    SetBaseAdrs(0, &H300&)", "a Sub called with parentheses"),
    BlocksMutant("simulated-board.md", "VB6 16-bit argument",
                 '#Else\nPublic Declare Sub orvel_sim_relay_stick Lib "orvel_simdriver.dll" (ByVal baseAdrs As Long, ByVal relay As Long, ByVal closed As Long)',
                 '#Else\nPublic Declare Sub orvel_sim_relay_stick Lib "orvel_simdriver.dll" (ByVal baseAdrs As Long, ByVal relay As Long, ByVal closed As Integer)',
                 "#Else branch: orvel_sim_relay_stick: declared void (32 bits, 32 bits, 16 bits)"),
    BlocksMutant("simulated-board.md", "C# signed base",
                 "extern void orvel_sim_relay_stick(uint baseAdrs", "extern void orvel_sim_relay_stick(int baseAdrs",
                 "orvel_sim_relay_stick: declared void (int32, uint32, int32), orvel_sim.h has void (uint32, uint32, int32)"),
    BlocksMutant("simulated-board.md", "misspelt world call", "orvel_sim_relay_stick(0x300, 13, 0);          /*",
                 "orvel_sim_relay_stuck(0x300, 13, 0);          /*", "implicit declaration of function"),
    BlocksMutant("simulated-board.md", "DLL check without windows.h", "#include <windows.h>\n#include \"orvel.h\"\n\n/* 1:",
                 "#include \"orvel.h\"\n\n/* 1:", "unknown type name"),
    BlocksMutant("simulated-board.md", "simulation refused", "orvel.use_simulation()                        #",
                 "orvel.use_simulation(False)                   #", "LibraryError"),
]

# examples/: each file is its case's page.
MUTANTS += [
    Mutant("Example.C", "other relay", "RelayChanSet(0, 13, 1);", "RelayChanSet(0, 12, 1);",
           "output 'relay 12 closed\\n'", "relays.c"),
    Mutant("Example.C", "no base check", "if (base < 0x100 || base > 0xFFE0) {", "if (0) {",
           "at base 0xFF", "relays.c"),
    Mutant("Example.Cpp", "relay switched off", "board.Relay(13, true);", "board.Relay(13, false);",
           "output ''", "relays.cpp"),
    Mutant("Example.Cpp", "no base check", "if (base < 0x100 || base > 0xFFE0)", "if (false)",
           "at base 0xFF", "relays.cpp"),
    Mutant("Example.Python", "other relay", "board.relays[13] = True", "board.relays[12] = True",
           "output 'relay 12 closed\\n'", "relays.py"),
    Mutant("Example.Python", "simulation refused", "orvel.use_simulation()", "orvel.use_simulation(False)",
           "LibraryError", "relays.py"),
    Mutant("Example.VBA", "PtrSafe dropped", "Public Declare PtrSafe Sub RelayChanSet", "Public Declare Sub RelayChanSet",
           "RelayChanSet: no PtrSafe", "OrvelDemo.bas"),
    Mutant("Example.VBA", "Sub called with parentheses", "    SetBaseAdrs 0, &H300&", "    SetBaseAdrs(0, &H300&)",
           "a Sub called with parentheses", "OrvelDemo.bas"),
    Mutant("Example.VBNet", "signed relay", "ByVal relay As UInteger, ByVal onOff", "ByVal relay As Integer, ByVal onOff",
           "RelayChanSet: declared void (int32, int32, int32)", "Relays.vb"),
]
