"""docs/languages.md's code blocks, taken by fence language and checked:
every declaration list against include/orvel.h, and the examples compiled and
run against the host library, each run's output and driver requests compared
with what the example does. The case Blocks gives every block of any page
its verdict (page_blocks.py).

    languages_test.py --page docs/languages.md --header include/orvel.h
                      --library liborvel.so --simdriver liborvel_simdriver.so
                      --cc cc --cxx c++ [--mutants] CASE

With --mutants the case runs on damaged copies of the page (mutants.py) and
passes only when it rejects every one for the fault put in. Exit code 77: a
tool the case needs is not installed (skipped)."""
import argparse
import contextlib
import io
import os
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
import declarations as decl  # noqa: E402
import doc_blocks  # noqa: E402
import page_blocks  # noqa: E402
from mutants import MUTANTS, Edited  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SKIPPED = 77


class Failed(Exception):
    pass


class Skipped(Exception):
    pass


# What every example does: board 0 placed at 0x300, relay 13 closed, the 48
# relays read back, one line for each one closed.
EXPECTED_OUTPUT = "relay 13 closed\n"
GROUP_PORTS = [0x308, 0x309, 0x30A, 0x310, 0x311, 0x312]  # relay r: bit r % 8 of group r / 8


def expected_requests():
    """The driver's requests, without the library's handle opens and closes at load and unload."""
    requests = ["reg h1 [io 0x300 len 32] -> card 1", "W h1 0x309 0x20"]
    for relay in range(48):
        byte = 0x20 if relay // 8 == 1 else 0x00
        requests.append(f"R h1 0x{GROUP_PORTS[relay // 8]:X} -> 0x{byte:02X}")
    return requests + ["unreg h1 card 1 [io 0x300 len 32]"]


def run_example(command, context, cwd, extra_env=None, requests_too=True):
    """Runs an example on a board of its own (no shared simulated machine) and
    compares its output and (unless not `requests_too`) driver requests with
    the example's."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVEL_")}
    env["ORVEL_SIM_TRACE"] = "1"
    env.update(extra_env or {})
    result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        raise Failed(f"{command[0]} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    if result.stdout != EXPECTED_OUTPUT:
        raise Failed(f"output {result.stdout!r}, expected {EXPECTED_OUTPUT!r}")
    if not requests_too:
        return
    prefix = "  driver: "
    requests = [line[len(prefix):] for line in result.stderr.splitlines()
                if line.startswith(prefix) and not line[len(prefix):].startswith(("open ", "close "))]
    if requests != expected_requests():
        raise Failed("driver requests differ:\n  got:      " + "\n            ".join(requests)
                     + "\n  expected: " + "\n            ".join(expected_requests()))


def compile_or_fail(command, cwd):
    result = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        raise Failed(f"{os.path.basename(command[0])} failed:\n{result.stdout}{result.stderr}")


def need(program):
    path = shutil.which(program)
    if not path:
        raise Skipped(f"{program} is not installed")
    return path


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def report(rows, problems, what):
    print(f"{'function':<20} {'orvel.h':<32} {what:<32}")
    print("\n".join(rows))
    if problems:
        raise Failed("\n".join(problems))


# --- declarations against orvel.h ----------------------------------------------

def declarations_c(page, ctx):
    """The run-time loading example declares pointer types for the functions it
    calls only: each must be the header's."""
    declared = decl.c_function_pointers(doc_blocks.one_block(page, "c", "GetProcAddress"))
    if not declared.functions:
        raise Failed("no function pointer types found")
    report(*decl.compare(ctx.header, declared, complete=False), "the example's pointer types")


def declarations_csharp(page, ctx):
    block = doc_blocks.one_block(page, "csharp", "DllImport")
    rows, problems = decl.compare(ctx.header, decl.csharp(block))
    constants = decl.csharp_constants(block)
    for name, value in ctx.constants.items():
        if value not in constants.values():
            problems.append(f"no constant for {name} (0x{value:X})")
    report(rows, problems, "C#")


def declarations_python(page, ctx):
    report(*decl.compare(ctx.header, decl.python_prototypes(doc_blocks.one_block(page, "python", "_PROTOTYPES"))),
           "ctypes")


def declarations_vba(page, ctx):
    block = doc_blocks.one_block(page, "vba", "Declare")
    vba7, older = decl.vba_branches(block)
    rows, problems = decl.compare(ctx.header, decl.visual_basic(vba7, decl.VBA_TYPES, ptr_safe=True),
                                  widths_only=True)
    problems += [f"#Else branch: {p}" for p in
                 decl.compare(ctx.header, decl.visual_basic(older, decl.VBA_TYPES), widths_only=True)[1]]
    for code in doc_blocks.blocks(page, "vba"):
        problems += [f"{literal} is a negative Integer in VB6 and VBA: write {literal}&"
                     for literal in decl.vb_negative_hex_literals(code)]
        problems += [f"{call}: a Sub called with parentheses round its arguments is a syntax error in VB6 and VBA"
                     for call in decl.vb_sub_calls_in_parentheses(
                         code, {name for name, signature in ctx.header.items() if signature.result == "void"})]
    report(rows, problems, "VBA7 (PtrSafe); VB6 alike")


def declarations_vbnet(page, ctx):
    block = doc_blocks.one_block(page, "vbnet", "Declare")
    report(*decl.compare(ctx.header, decl.visual_basic(block.splitlines(), decl.VBNET_TYPES)), "VB.NET")


# --- C: linked, and loaded at run time ------------------------------------------

def c_linked(page, ctx):
    linked = [b for b in doc_blocks.blocks(page, "c") if "int main" in b and "windows.h" not in b]
    if len(linked) != 1:
        raise Failed(f"expected one ```c program without windows.h, found {len(linked)}")
    source = write(os.path.join(ctx.work, "app.c"), linked[0])
    program = os.path.join(ctx.work, "app")
    library_dir = os.path.dirname(ctx.library)
    compile_or_fail([ctx.cc, "-std=c99", "-Wall", "-Wextra", "-Werror", "-I", ctx.include_dir, source,
                     "-o", program, ctx.library, f"-Wl,-rpath,{library_dir}"], ctx.work)
    run_example([program], ctx, ctx.work)


def _run_time_loading_block(page):
    return doc_blocks.one_block(page, "c", "GetProcAddress")


def c_loaded_at_run_time(page, ctx):
    """Built with a windows.h of the few calls it makes (tests/languages/windows),
    run with orvel.dll beside it; then without it, and with another library in
    its place (the simulated driver's, which lacks orvel's functions): each
    time it must fail, not crash."""
    app = os.path.join(ctx.work, "app")
    os.mkdir(app)
    source = write(os.path.join(ctx.work, "app.c"), _run_time_loading_block(page))
    program = os.path.join(app, "app")
    compile_or_fail([ctx.cc, "-std=c99", "-D_POSIX_C_SOURCE=200809L", "-Wall", "-Wextra", "-Werror",
                     "-I", os.path.join(HERE, "windows"),
                     "-I", ctx.include_dir, source, "-o", program, "-ldl"], ctx.work)
    dll = os.path.join(app, "orvel.dll")
    os.symlink(ctx.library, dll)
    run_example([program], ctx, ctx.work)
    os.remove(dll)
    _expect_refusal(program, ctx, "without orvel.dll")
    os.symlink(ctx.simdriver, dll)
    _expect_refusal(program, ctx, "with another library as orvel.dll")


def _expect_refusal(command, ctx, what, extra_env=None):
    command = command if isinstance(command, list) else [command]
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVEL_")}
    env.update(extra_env or {})
    result = subprocess.run(command, cwd=ctx.work, env=env, capture_output=True, text=True, timeout=60)
    if result.returncode <= 0 or result.stdout:
        raise Failed(f"{what}: exit {result.returncode} (a negative one is a signal), "
                     f"output {result.stdout!r}; expected a failure exit and no output")


def c_windows_compilers(page, ctx):
    """The run-time loading example as it is, with both mingw-w64 compilers and
    the real windows.h. Without -Wextra: its -Wcast-function-type warns of
    every cast of GetProcAddress's result, the one way C has to use it."""
    compilers = [c for c in ("i686-w64-mingw32-gcc", "x86_64-w64-mingw32-gcc") if shutil.which(c)]
    if not compilers:
        raise Skipped("no mingw-w64 compiler installed")
    source = write(os.path.join(ctx.work, "app.c"), _run_time_loading_block(page))
    for compiler in compilers:
        compile_or_fail([compiler, "-std=c99", "-Wall", "-Werror", "-I", ctx.include_dir, source,
                         "-o", os.path.join(ctx.work, compiler + ".exe")], ctx.work)
        print(f"{compiler}: built")


# --- C# with mono ---------------------------------------------------------------

def csharp_platform(platform):
    def case(page, ctx):
        """Compiled as two files (declarations, program) for the platform and run
        under mono; a dllmap in app.exe.config sends "orvel.dll" to the host
        library, so the page's DllImport stays as Windows needs it."""
        mcs, mono = need("mcs"), need("mono")
        sources = []
        for index, block in enumerate(doc_blocks.blocks(page, "csharp")):
            sources.append(write(os.path.join(ctx.work, f"part{index}.cs"), block))
        program = os.path.join(ctx.work, "app.exe")
        compile_or_fail([mcs, "-nologo", "-warnaserror+", f"-platform:{platform}", f"-out:{program}"] + sources,
                        ctx.work)
        write(program + ".config",
              f'<configuration>\n  <dllmap dll="orvel.dll" target="{ctx.library}"/>\n</configuration>\n')
        run_example([mono, program], ctx, ctx.work)
    return case


# --- Python ---------------------------------------------------------------------

def _python_example(page, ctx):
    app = os.path.join(ctx.work, "app")
    os.mkdir(app)
    return app, write(os.path.join(app, "example.py"), doc_blocks.one_block(page, "python", "_PROTOTYPES"))


def python_as_on_windows(page, ctx):
    """The Windows branch (as_on_windows.py says how), with orvel.dll next to
    the script and the current folder elsewhere."""
    app, script = _python_example(page, ctx)
    os.symlink(ctx.library, os.path.join(app, "orvel.dll"))
    run_example([sys.executable, os.path.join(HERE, "as_on_windows.py"), script], ctx, ctx.work)


def python_on_host(page, ctx):
    """The host branch, finding liborvel.so as the loader does (LD_LIBRARY_PATH)."""
    _, script = _python_example(page, ctx)
    run_example([sys.executable, script], ctx, ctx.work,
                {"LD_LIBRARY_PATH": os.path.dirname(ctx.library)})


# --- every page: each block's verdict (page_blocks.py) ----------------------------

def blocks_of_page(page, ctx):
    problems = page_blocks.check_page(page, ctx)
    if problems:
        raise Failed("\n".join(problems))


# --- examples/: the file itself is the page ---------------------------------------

def example_compiled(language, standard):
    def case(source_text, ctx):
        """Built with the host compiler and run (output and driver requests as
        the pages' examples), then built for Windows with both mingw-w64
        compilers, and run with a base below 0x100, which it must refuse."""
        source = write(os.path.join(ctx.work, f"relays.{language}"), source_text)
        program = os.path.join(ctx.work, "relays")
        compiler = ctx.cxx if language == "cpp" else ctx.cc
        compile_or_fail([compiler, f"-std={standard}", "-Wall", "-Wextra", "-Werror", "-I", ctx.include_dir, source,
                         "-o", program, ctx.library, f"-Wl,-rpath,{os.path.dirname(ctx.library)}"], ctx.work)
        run_example([program], ctx, ctx.work)
        run_example([program, "300"], ctx, ctx.work)
        _expect_refusal([program, "FF"], ctx, "at base 0xFF")
        for windows in ("i686-w64-mingw32-", "x86_64-w64-mingw32-"):
            libraries = page_blocks.import_libraries(ctx, need(windows + "dlltool"))
            compile_or_fail([need(windows + ("g++" if language == "cpp" else "gcc")), f"-std={standard}", "-Wall",
                             "-Werror", "-I", ctx.include_dir, source, "-o", f"{program}-{windows}exe",
                             "-L", libraries, "-lorvel"], ctx.work)
    return case


def example_python(source_text, ctx):
    """Run with the package from the source tree on the host library, with and
    without --simulated; its output only, the package reading relays by group."""
    script = write(os.path.join(ctx.work, "relays.py"), source_text)
    env = {"PYTHONPATH": os.path.join(ctx.source, "python"), "ORVEL_LIBRARY": ctx.library}
    for arguments in ([], ["--simulated"], ["300"]):
        run_example([sys.executable, "-B", script] + arguments, ctx, ctx.work, env, requests_too=False)
    _expect_refusal([sys.executable, "-B", script, "FF"], ctx, "at base 0xFF", env)


def example_visual_basic(language):
    def case(source_text, ctx):
        """The module's Declare lines of orvel.dll against orvel.h, and its
        VB6/VBA statements, as a page's block is checked."""
        try:
            print(page_blocks.check_visual_basic(doc_blocks.Block(language, source_text, 1, None), ctx))
        except page_blocks.BlockFailed as failure:
            raise Failed(str(failure))
    return case


CASES = {
    "Blocks": blocks_of_page,
    "Example.C": example_compiled("c", "c99"),
    "Example.Cpp": example_compiled("cpp", "c++17"),
    "Example.Python": example_python,
    "Example.VBA": example_visual_basic("vba"),
    "Example.VBNet": example_visual_basic("vbnet"),
    "Declarations.C": declarations_c,
    "Declarations.CSharp": declarations_csharp,
    "Declarations.Python": declarations_python,
    "Declarations.VBA": declarations_vba,
    "Declarations.VBNet": declarations_vbnet,
    "C.Linked": c_linked,
    "C.LoadedAtRunTime": c_loaded_at_run_time,
    "C.WindowsCompilers": c_windows_compilers,
    "CSharp.x86": csharp_platform("x86"),
    "CSharp.x64": csharp_platform("x64"),
    "CSharp.anycpu": csharp_platform("anycpu"),
    "Python.AsOnWindows": python_as_on_windows,
    "Python.OnHost": python_on_host,
}


class Context:
    def __init__(self, args, case):
        with open(args.header) as f:
            header_text = f.read()
        self.header = decl.header_functions(header_text)
        self.constants = decl.header_constants(header_text)
        self.include_dir = os.path.dirname(os.path.abspath(args.header))
        self.library = os.path.abspath(args.library)
        self.simdriver = os.path.abspath(args.simdriver)
        self.cc = args.cc
        self.cxx = args.cxx
        self.source = os.path.dirname(self.include_dir)
        self.sim_header = os.path.join(self.source, "simdriver", "sim_control.h")
        with open(self.sim_header) as f:
            self.sim_functions = decl.header_functions(f.read(), api="ORVEL_SIM")
        self.page_name = os.path.basename(args.page)
        self.work = tempfile.mkdtemp(prefix=f"orvel-languages-{case}-{os.getpid()}-")


def run_case(case, page, args):
    ctx = Context(args, case)
    try:
        CASES[case](page, ctx)
    finally:
        shutil.rmtree(ctx.work, ignore_errors=True)


def _unmarked_block_put_in(page, page_name):
    """Any page: a block without a verdict put in after its first line must fail."""
    first_line = page[:page.index("\n") + 1]
    return Edited("Blocks", "unmarked block put in", ((first_line, first_line + "\n```\n$ orvel selftest\n```\n"),),
                  "no check for this kind of block", page_name)


def run_mutants(case, page, args):
    mutants = [m for m in MUTANTS if m.case == case and m.page == os.path.basename(args.page)]
    if case == "Blocks":
        mutants.append(_unmarked_block_put_in(page, os.path.basename(args.page)))
    if not mutants:
        raise Failed(f"no mutant for {case}: add one it must catch to mutants.py")
    survivors = []
    for mutant in mutants:
        damaged = page
        for old, new in mutant.edits:
            if page.count(old) != 1:
                raise Failed(f"mutant {mutant.name}: {old!r} is not on {mutant.page} exactly once")
            damaged = damaged.replace(old, new)
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                run_case(case, damaged, args)
            survivors.append(f"{mutant.name}: passed")
        except (Failed, LookupError) as failure:
            if mutant.expected not in str(failure):
                survivors.append(f"{mutant.name}: failed for another reason than {mutant.expected!r}:\n{failure}")
            else:
                print(f"{mutant.name}: caught ({mutant.expected})")
    if survivors:
        raise Failed("mutants not caught:\n" + "\n".join(survivors))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--page", required=True)
    parser.add_argument("--header", required=True)
    parser.add_argument("--library", required=True)
    parser.add_argument("--simdriver", required=True, help="liborvel_simdriver.so: a library that is not orvel's")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--cxx", default="c++")
    parser.add_argument("--mutants", action="store_true")
    parser.add_argument("case", choices=sorted(CASES))
    args = parser.parse_args()
    with open(args.page) as f:
        page = f.read()
    try:
        if args.mutants:
            run_mutants(args.case, page, args)
        else:
            run_case(args.case, page, args)
    except Skipped as skip:
        print(f"skipped: {skip}")
        return SKIPPED
    except (Failed, LookupError) as failure:
        print(f"FAILED: {failure}")
        return 1
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
