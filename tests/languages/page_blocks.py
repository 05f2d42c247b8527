"""Every code block of a page, each with its verdict: run, built, checked
against the headers, or marked `<!-- untested: reason -->` right above its
fence. A block with neither fails the case, so none is skipped in silence.

- c, cpp: a line of prototypes is compared with orvel.h; anything else is
  made a program (a fragment goes into main(), its #include lines above it),
  built and run on the host library and simulated driver, where it must exit
  0, and built for Windows with both mingw-w64 compilers (linked with import
  libraries made from the headers) and compiled with clang for the same
  targets. A block that includes windows.h is not run.
- python: run with the package from the source tree on the host library
  (ORVEL_LIBRARY); a fragment gets the imports it uses.
- vb, vba, vbnet: the Declare lines against orvel.h or the simulated
  driver's header, by the library they name; in VB6 and VBA (vb, vba) no Sub
  called with parentheses round its arguments and no negative hex literal.
- csharp: the DllImport declarations against the same headers.
On docs/languages.md the c, csharp, python, vba and vbnet blocks are the
Languages.* cases' (languages_test.py), which take them by fence language."""
import os
import re
import shutil
import subprocess
import sys

import declarations as decl
import doc_blocks

TAKEN_ON_LANGUAGES_PAGE = {"c", "csharp", "python", "vba", "vbnet"}
# Each Windows compiler, and the dlltool that makes the import libraries its
# programs link (clang only compiles: it would need a linker set up for MinGW).
WINDOWS_COMPILERS = {
    "c": [(["i686-w64-mingw32-gcc"], "i686-w64-mingw32-dlltool"),
          (["x86_64-w64-mingw32-gcc"], "x86_64-w64-mingw32-dlltool"),
          (["clang", "--target=i686-w64-windows-gnu"], None), (["clang", "--target=x86_64-w64-windows-gnu"], None)],
    "cpp": [(["i686-w64-mingw32-g++"], "i686-w64-mingw32-dlltool"),
            (["x86_64-w64-mingw32-g++"], "x86_64-w64-mingw32-dlltool"),
            (["clang++", "--target=i686-w64-windows-gnu"], None), (["clang++", "--target=x86_64-w64-windows-gnu"], None)],
}
# A fragment declares what it shows and may leave it unused.
WARNINGS = ["-Wall", "-Werror", "-Wno-unused-variable", "-Wno-unused-but-set-variable"]
SIM_DLL = "orvel_simdriver.dll"


class BlockFailed(Exception):
    pass


def check_page(page, ctx):
    """Prints `page:line ```lang  verdict` for every block; returns the
    problems of every block that failed or has no verdict."""
    rows, problems = [], []
    for block in doc_blocks.all_blocks(page):
        where = f"{ctx.page_name}:{block.line} ```{block.language}"
        try:
            verdict = _verdict(block, ctx)
        except (BlockFailed, LookupError) as failure:
            verdict = "FAILED"
            problems.append(f"{where}: {failure}")
        rows.append(f"{where:<34} {verdict}")
    print("\n".join(rows))
    return problems


def _verdict(block, ctx):
    if block.untested:
        return f"untested: {block.untested}"
    if ctx.page_name == "languages.md" and block.language in TAKEN_ON_LANGUAGES_PAGE:
        return "run by the Languages.* cases"
    check = CHECKS.get(block.language)
    if not check:
        raise BlockFailed("no check for this kind of block: mark it <!-- untested: reason --> above its fence")
    return check(block, ctx)


def _run(command, what, cwd, env=None):
    try:
        result = subprocess.run(command, cwd=cwd, env=env, capture_output=True, text=True, timeout=120)
    except FileNotFoundError:
        return None
    if result.returncode != 0:
        raise BlockFailed(f"{what} exited with {result.returncode}:\n{result.stdout}{result.stderr}")
    return result


def _clean_env(extra):
    env = {k: v for k, v in os.environ.items() if not k.startswith("ORVEL_")}
    env.update(extra)
    return env


# --- C and C++ -----------------------------------------------------------------

def c_program(body, language):
    """The block as a whole program: as it is when it has a main(), else its
    #include lines, the usual standard headers, and the rest inside main()."""
    if re.search(r"^\s*int\s+main\s*\(", body, re.M):
        return body
    lines = body.splitlines()
    includes = [line for line in lines if line.startswith("#include")]
    # The headers a fragment shows no #include for: those of the functions it calls.
    if not any("orvel.h" in line for line in includes):
        includes.insert(0, '#include "orvel.h"')
    if "orvel_sim_" in body and not any("sim" in line for line in includes):
        includes.append('#include "orvel_sim.h"')
    statements = [line for line in lines if not line.startswith("#include")]
    standard = ["<cstdint>", "<cstdio>", "<cstdlib>"] if language == "cpp" else ["<stdint.h>", "<stdio.h>", "<stdlib.h>"]
    return ("".join(f"#include {h}\n" for h in standard) + "\n".join(includes)
            + "\n\nint main(void)\n{\n" + "\n".join(statements) + "\n    return 0;\n}\n")


def _include_dir(ctx):
    """orvel.h, and the simulated driver's header under its installed name, orvel_sim.h."""
    folder = os.path.join(ctx.work, "include")
    if not os.path.isdir(folder):
        os.mkdir(folder)
        shutil.copy(os.path.join(ctx.include_dir, "orvel.h"), folder)
        shutil.copy(ctx.sim_header, os.path.join(folder, "orvel_sim.h"))
        shutil.copy(ctx.sim_header, os.path.join(folder, "sim_control.h"))
    return folder


def check_c(block, ctx):
    lines = [line for line in block.body.splitlines() if line.strip()]
    if all(re.fullmatch(r"\w+\s+\w+\([^)]*\);", line.strip()) for line in lines):
        rows, problems = decl.compare(ctx.header, decl.c_prototypes(block.body), complete=False)
        if problems:
            raise BlockFailed("\n".join(problems))
        return "prototype as in orvel.h"
    language = block.language
    include = _include_dir(ctx)
    source = os.path.join(ctx.work, f"block{block.line}.{language}")
    with open(source, "w") as f:
        f.write(c_program(block.body, language))
    done = []
    if "windows.h" not in block.body:
        program = os.path.join(ctx.work, f"block{block.line}")
        compiler = ctx.cxx if language == "cpp" else ctx.cc
        _run([compiler] + WARNINGS + ["-I", include, source, "-o", program, ctx.library, ctx.simdriver,
                                      f"-Wl,-rpath,{os.path.dirname(ctx.library)}:{os.path.dirname(ctx.simdriver)}"],
             "the host compiler", ctx.work)
        _run([program], "the program", ctx.work, _clean_env({}))
        done.append("built and run on the host")
    built = []
    for compiler, dlltool in WINDOWS_COMPILERS[language]:
        name = " ".join(compiler).replace("--target=", "").replace("-w64-windows-gnu", "")
        if dlltool and shutil.which(dlltool):
            libraries = import_libraries(ctx, dlltool)
            if _run(compiler + WARNINGS + ["-I", include, source, "-o", source + ".exe", "-L", libraries,
                                           "-lorvel", "-lorvel_simdriver", "-lversion"], name, ctx.work) is not None:
                built.append(name + " (linked)")
        elif _run(compiler + WARNINGS + ["-I", include, "-c", source, "-o", source + ".o"], name, ctx.work) is not None:
            built.append(name)
    if not built:
        raise BlockFailed("no Windows compiler installed")
    done.append("built with " + ", ".join(built))
    return "; ".join(done)


def import_libraries(ctx, dlltool):
    """liborvel.a and liborvel_simdriver.a for `dlltool`'s target, made from
    the headers: 32-bit callers ask for the stdcall names (SetBaseAdrs@8),
    bound to the DLLs' plain export names, as the SDK's import libraries do."""
    folder = os.path.join(ctx.work, os.path.basename(dlltool))
    if os.path.isdir(folder):
        return folder
    os.mkdir(folder)
    decorate = os.path.basename(dlltool).startswith("i686")
    for library, functions in (("orvel", ctx.header), ("orvel_simdriver", ctx.sim_functions)):
        definition = os.path.join(folder, library + ".def")
        with open(definition, "w") as f:
            f.write(f"LIBRARY {library}.dll\nEXPORTS\n")
            for name, signature in functions.items():
                f.write(f"  {name}@{4 * len(signature.arguments)}\n" if decorate else f"  {name}\n")
        _run([dlltool] + (["--kill-at"] if decorate else []) + ["--def", definition, "--output-lib",
                                                                 os.path.join(folder, f"lib{library}.a")],
             dlltool, folder)
    return folder


# --- Python ----------------------------------------------------------------------

def python_script(body):
    """The block with the imports of the package it uses and does not make itself."""
    prelude = ""
    if "orvel." in body and not re.search(r"^import orvel\b", body, re.M):
        prelude += "import orvel\n"
    if re.search(r"\bsim\.", body) and not re.search(r"^from orvel import .*\bsim\b", body, re.M):
        prelude += "from orvel import sim\n"
    return prelude + body


def check_python(block, ctx):
    script = os.path.join(ctx.work, f"block{block.line}.py")
    with open(script, "w") as f:
        f.write(python_script(block.body))
    _run([sys.executable, "-B", script], "python", ctx.work,
         _clean_env({"PYTHONPATH": os.path.join(ctx.source, "python"), "ORVEL_LIBRARY": ctx.library}))
    return "run with the package on the host library"


# --- declarations: VB and C# --------------------------------------------------------

def _headers(ctx, dll):
    return (ctx.sim_functions, "orvel_sim.h") if dll == SIM_DLL else (ctx.header, "orvel.h")


def check_visual_basic(block, ctx):
    vb6 = block.language in ("vb", "vba")
    lines = [line for line in decl.vb_declare_lines(block.body) if re.search(r'Lib\s+"orvel', line)]
    if not lines:
        raise BlockFailed("no Declare of orvel.dll or orvel_simdriver.dll")
    problems = []
    if vb6 and "#If VBA7" in block.body:
        vba7, older = decl.vba_branches(block.body)
        branches = [(decl.vb_declare_lines("\n".join(vba7)), True, ""),
                    (decl.vb_declare_lines("\n".join(older)), False, "#Else branch: ")]
    else:
        branches = [(lines, False, "")]
    # A Sub of either library, declared in this block or elsewhere.
    subs = {name for header in (ctx.header, ctx.sim_functions)
            for name, signature in header.items() if signature.result == "void"}
    for branch, ptr_safe, label in branches:
        # The libraries' own; a program's declarations of Windows' DLLs are its business.
        for dll in sorted({re.search(r'Lib\s+"([^"]+)"', line).group(1) for line in branch} & {"orvel.dll", SIM_DLL}):
            header, header_name = _headers(ctx, dll)
            declared = decl.visual_basic([line for line in branch if f'"{dll}"' in line],
                                         decl.VBA_TYPES if vb6 else decl.VBNET_TYPES, library=dll, ptr_safe=ptr_safe)
            problems += [label + p for p in decl.compare(header, declared, widths_only=vb6, complete=False,
                                                         header_name=header_name)[1]]
    if vb6:
        problems += [f"{call}: a Sub called with parentheses round its arguments is a syntax error in VB6 and VBA;"
                     " write it without them, or with Call" for call in decl.vb_sub_calls_in_parentheses(block.body, subs)]
        problems += [f"{literal} is a negative Integer in VB6 and VBA: write {literal}&"
                     for literal in decl.vb_negative_hex_literals(block.body)]
    if problems:
        raise BlockFailed("\n".join(problems))
    return "declarations as in the headers" + ("; VB6/VBA statements" if vb6 else "")


def check_csharp(block, ctx):
    dll = SIM_DLL if SIM_DLL in block.body else "orvel.dll"
    header, header_name = _headers(ctx, dll)
    declared = decl.csharp(block.body, dll)
    if not declared.functions:
        raise BlockFailed("no DllImport declaration: mark it <!-- untested: reason --> above its fence")
    problems = decl.compare(header, declared, complete=False, header_name=header_name)[1]
    if problems:
        raise BlockFailed("\n".join(problems))
    return f"DllImport declarations as in {header_name}"


CHECKS = {"c": check_c, "cpp": check_c, "python": check_python,
          "vb": check_visual_basic, "vba": check_visual_basic, "vbnet": check_visual_basic,
          "csharp": check_csharp}
