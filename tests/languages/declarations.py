"""The nineteen functions as include/orvel.h declares them, and each
language's declarations on docs/languages.md read into the same terms: a
result and argument types, each named by width and signedness ("int32",
"uint32", "void"), so that they can be compared one by one."""
import re

# A language's type, in the header's terms. A name missing here is reported as
# it is written, which never matches the header.
C_TYPES = {"void": "void", "int32_t": "int32", "uint32_t": "uint32"}
CSHARP_TYPES = {"void": "void", "int": "int32", "uint": "uint32", "long": "int64", "ulong": "uint64",
                "short": "int16", "ushort": "uint16", "byte": "uint8", "sbyte": "int8",
                "IntPtr": "pointer", "UIntPtr": "pointer", "bool": "bool"}
PYTHON_TYPES = {"None": "void", "c_int32": "int32", "c_uint32": "uint32", "c_int64": "int64",
                "c_uint64": "uint64", "c_int16": "int16", "c_uint16": "uint16",
                "c_int8": "int8", "c_uint8": "uint8", "c_long": "long (64 bits on Linux)",
                "c_ulong": "unsigned long (64 bits on Linux)", "c_void_p": "pointer"}
# VB6 and VBA have no unsigned type: a Long carries an int32_t or a uint32_t.
VBA_TYPES = {"Long": "32 bits", "Integer": "16 bits", "LongLong": "64 bits", "LongPtr": "pointer",
             "Byte": "8 bits", "Boolean": "16 bits"}
VBNET_TYPES = {"Integer": "int32", "UInteger": "uint32", "Long": "int64", "ULong": "uint64",
               "Short": "int16", "UShort": "uint16", "Byte": "uint8", "IntPtr": "pointer"}
WIDTH_ONLY = {"int32": "32 bits", "uint32": "32 bits", "void": "void"}


class Signature:
    def __init__(self, result, arguments):
        self.result = result
        self.arguments = tuple(arguments)

    def __eq__(self, other):
        return isinstance(other, Signature) and (self.result, self.arguments) == (other.result, other.arguments)

    def __str__(self):
        return f"{self.result} ({', '.join(self.arguments)})"

    def widths_only(self):
        return Signature(WIDTH_ONLY.get(self.result, self.result),
                         [WIDTH_ONLY.get(a, a) for a in self.arguments])


def header_functions(header_text, api="ORVEL"):
    """{name: Signature} of every `<api>_API` line (ORVEL: orvel.h, ORVEL_SIM:
    the simulated driver's sim_control.h); fails on a line it cannot read."""
    prototype = re.compile(rf"^{api}_API\s+(\w+)\s+{api}_CALL\s+(\w+)\(([^)]*)\);")
    functions = {}
    for line in header_text.splitlines():
        if not line.startswith(f"{api}_API "):
            continue
        match = prototype.match(line)
        if not match:
            raise ValueError(f"cannot read {line!r}")
        result, name, arguments = match.groups()
        functions[name] = Signature(C_TYPES.get(result, result), _c_arguments(arguments))
    if not functions:
        raise ValueError(f"no {api}_API prototypes found")
    return functions


def _c_arguments(text):
    types = []
    for argument in text.split(","):
        words = argument.split()
        if words == ["void"] or not words:
            continue
        types.append(C_TYPES.get(" ".join(words[:-1]), " ".join(words[:-1])))
    return types


def header_constants(header_text):
    """{name: value} of the fault flags and the digitizer's timeout value."""
    return {name: int(value, 0) for name, value in
            re.findall(r"^#define (ORVEL_FAULT_\w+|ORVEL_DIGITIZE_TIMEOUT) (0x[0-9A-Fa-f]+|\d+)", header_text, re.M)}


class Declarations:
    """What one block declares: {name: Signature}, and the problems met reading it."""

    def __init__(self):
        self.functions = {}
        self.problems = []

    def add(self, name, signature):
        if name in self.functions:
            self.problems.append(f"{name}: declared twice")
        self.functions[name] = signature


def c_function_pointers(block):
    """The run-time loading example's typedefs: `typedef R (ORVEL_CALL *NameFn)(...)`."""
    found = Declarations()
    for match in re.finditer(r"typedef\s+(\w+)\s*\(([^*]*)\*\s*(\w+)\)\s*\(([^)]*)\);", block):
        result, convention, pointer_type, arguments = match.groups()
        name = pointer_type[:-2] if pointer_type.endswith("Fn") else pointer_type
        if convention.strip() != "ORVEL_CALL":
            found.problems.append(f"{pointer_type}: no ORVEL_CALL, so the caller's own convention (cdecl on x86)")
        found.add(name, Signature(C_TYPES.get(result, result), _c_arguments(arguments)))
    return found


def c_prototypes(block):
    """A block of plain prototypes, `R Name(T a, ...);` one a line."""
    found = Declarations()
    for line in (l.strip() for l in block.splitlines() if l.strip()):
        match = re.fullmatch(r"(\w+)\s+(\w+)\(([^)]*)\);", line)
        if not match:
            found.problems.append(f"cannot read {line!r}")
            continue
        result, name, arguments = match.groups()
        found.add(name, Signature(C_TYPES.get(result, result), _c_arguments(arguments)))
    return found


def csharp(block, dll="orvel.dll"):
    """`[DllImport(...)] public static extern R Name(T a, ...);` lines, with the
    library and calling convention each attribute names (through the class's
    constants or spelt out)."""
    found = Declarations()
    constants = dict(re.findall(r"const\s+\w+\s+(\w+)\s*=\s*([^;]+);", block))
    for match in re.finditer(r"\[DllImport\(([^)]*)\)\]\s*public\s+static\s+extern\s+(\w+)\s+(\w+)\s*\(([^)]*)\);",
                             block):
        attribute, result, name, arguments = match.groups()
        fields = [f.strip() for f in attribute.split(",")]
        library = constants.get(fields[0], fields[0]).strip()
        if library != f'"{dll}"':
            found.problems.append(f"{name}: imported from {library}, not \"{dll}\"")
        named = dict(f.split("=", 1) for f in fields[1:] if "=" in f)
        named = {k.strip(): constants.get(v.strip(), v.strip()).strip() for k, v in named.items()}
        convention = named.get("CallingConvention", "the platform's default")
        if convention != "CallingConvention.StdCall":
            found.problems.append(f"{name}: calling convention {convention}, not CallingConvention.StdCall")
        types = [CSHARP_TYPES.get(a.split()[0], a.split()[0]) for a in arguments.split(",") if a.strip()]
        found.add(name, Signature(CSHARP_TYPES.get(result, result), types))
    return found


def csharp_constants(block):
    return {name: int(value, 0) for name, value in
            re.findall(r"public\s+const\s+int\s+(\w+)\s*=\s*(0x[0-9A-Fa-f]+|\d+)\s*;", block)}


def python_prototypes(block):
    """The `"Name": (result, [argument types]),` rows of the example's table."""
    found = Declarations()
    for name, result, arguments in re.findall(r'^\s*"(\w+)":\s*\(\s*(\w+)\s*,\s*\[([^\]]*)\]\s*\),', block, re.M):
        types = [PYTHON_TYPES.get(a.strip(), a.strip()) for a in arguments.split(",") if a.strip()]
        found.add(name, Signature(PYTHON_TYPES.get(result, result), types))
    return found


_VB_DECLARE = re.compile(r'^\s*(?:Public\s+|Private\s+)?Declare\s+(PtrSafe\s+)?(Sub|Function)\s+(\w+)\s+Lib\s+"([^"]+)"\s*'
                         r'\(([^)]*)\)(?:\s+As\s+(\w+))?\s*$')


def visual_basic(lines, types, library="orvel.dll", ptr_safe=False):
    """`Public Declare [PtrSafe] Sub|Function Name Lib "..." (ByVal a As T, ...) [As R]`
    lines. PtrSafe must be there when `ptr_safe` (64-bit Office refuses a
    Declare without it) and absent otherwise (VB6 does not know the word)."""
    found = Declarations()
    for line in lines:
        if not line.strip() or line.strip().startswith("'") or line.strip() in ("End Module",) \
                or line.strip().startswith(("Public Module", "Imports ")):
            continue
        match = _VB_DECLARE.match(line)
        if not match:
            found.problems.append(f"cannot read {line.strip()!r}")
            continue
        safe, kind, name, lib, arguments, result = match.groups()
        if lib != library:
            found.problems.append(f"{name}: Lib \"{lib}\", not \"{library}\"")
        if bool(safe) != ptr_safe:
            found.problems.append(f"{name}: {'no' if ptr_safe else 'a'} PtrSafe")
        if (kind == "Function") != bool(result):
            found.problems.append(f"{name}: a {kind} {'without' if kind == 'Function' else 'with'} a result type")
        argument_types = []
        for argument in (a.strip() for a in arguments.split(",") if a.strip()):
            words = argument.split()
            if words[0] != "ByVal":
                found.problems.append(f"{name}: {argument!r} is passed by reference (the library would take its address)")
            argument_types.append(types.get(words[-1], words[-1]))
        found.add(name, Signature(types.get(result, result) if result else "void", argument_types))
    return found


def vb_declare_lines(block):
    """The block's Declare lines, without the statements around them."""
    return [line for line in block.splitlines() if re.match(r"\s*(?:Public\s+|Private\s+)?Declare\b", line)]


def vb_sub_calls_in_parentheses(block, subs):
    """Statements `Name(a, b)` calling one of `subs`: a syntax error in VB6
    and VBA, where a Sub's arguments go without parentheses (or with Call)."""
    return [line.strip() for line in block.splitlines()
            if (m := re.match(r"\s*(\w+)\s*\((.*,.*)\)\s*(?:'.*)?$", line)) and m.group(1) in subs]


def vba_branches(block):
    """The lines of the block's `#If VBA7 Then` branch and of its `#Else` branch."""
    match = re.search(r"^#If VBA7 Then\n(.*?)^#Else\n(.*?)^#End If", block, re.S | re.M)
    if not match:
        raise LookupError("no #If VBA7 Then ... #Else ... #End If in the VB6/VBA declarations")
    return match.group(1).splitlines(), match.group(2).splitlines()


def vb_negative_hex_literals(block):
    """Hex literals &H8000..&HFFFF without a type suffix: a negative 16-bit
    Integer in VB6 and VBA, sign-extended when passed as a Long."""
    return [literal for literal, digits in re.findall(r"(&H([0-9A-Fa-f]+))(?![0-9A-Fa-f&])", block)
            if 0x8000 <= int(digits, 16) <= 0xFFFF]


def compare(header, declared, widths_only=False, complete=True, header_name="orvel.h"):
    """Rows of a table of the header's functions against the declarations,
    and the problems: a function missing (unless not `complete`), extra, or of
    another signature."""
    problems = list(declared.problems)
    rows = []
    for name, expected in header.items():
        if not complete and name not in declared.functions:
            continue
        wanted = expected.widths_only() if widths_only else expected
        got = declared.functions.get(name)
        verdict = "ok" if got == wanted else "MISSING" if got is None else "DIFFERS"
        rows.append(f"{name:<20} {str(wanted):<32} {str(got) if got else '-':<32} {verdict}")
        if got is None:
            problems.append(f"{name}: not declared")
        elif got != wanted:
            problems.append(f"{name}: declared {got}, {header_name} has {wanted}")
    for name in declared.functions.keys() - header.keys():
        problems.append(f"{name}: not a function of {header_name}")
    return rows, problems
