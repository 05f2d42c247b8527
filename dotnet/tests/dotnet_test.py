#!/usr/bin/env python3
"""The .NET binding's tests, one ctest case per run of this script:

  nunit FIXTURE   the NUnit fixture Orvel.Tests.FIXTURE under mono, on the
                  host liborvel.so (Orvel.Tests.dll and its dllmaps, built)
  example         examples/csharp compiled against Orvel.dll and run on the
                  simulated board
  nupkg           build/win64/dotnet/Orvel.<version>.nupkg: its files and the
                  machine of each native one

Exit code 77 (skipped) when mono, NUnit or the win64 build is missing.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree
import zipfile

SKIPPED = 77


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def need(program):
    path = shutil.which(program)
    if not path:
        skip(f"{program} is not installed (scripts/install-deps --tests)")
    return path


def own_environment(work):
    """A simulated board of this process's own, and a temp folder of this test's own."""
    env = dict(os.environ)
    env.pop("ORVEL_SIM_SHARED", None)
    env.pop("ORVEL_SIM_TRACE", None)
    env["TMPDIR"] = work
    env["HOME"] = work  # mono and nunit keep their settings under it
    return env


def run_nunit(args, work):
    if not args.tests or not os.path.exists(args.tests):
        skip("NUnit's framework was not found when configuring (libnunit-cil-dev)")
    mono, console = need("mono"), need("nunit-console")
    command = [console, "-nologo", "-noshadow", "-labels", "-run=Orvel.Tests." + args.fixture,
               "-xml=" + os.path.join(work, "TestResult.xml"), args.tests]
    env = own_environment(work)
    env["ORVEL_HEADER"] = args.header
    result = subprocess.run(command, cwd=work, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    print(result.stdout)
    ran = re.search(r"Tests run: (\d+)", result.stdout)
    if result.returncode == 0 and (not ran or int(ran.group(1)) == 0):
        print(f"no test of Orvel.Tests.{args.fixture} ran")
        return 1
    return result.returncode


def run_example(args, work):
    mcs, mono = need("mcs"), need("mono")
    for name in ("Orvel.dll", "Orvel.dll.config"):
        shutil.copy(os.path.join(args.tests_dir, name), work)
    sources = sorted(os.path.join(args.example, f) for f in os.listdir(args.example) if f.endswith(".cs"))
    program = os.path.join(work, "example.exe")
    subprocess.run([mcs, "-nologo", "-warnaserror+", "-r:" + os.path.join(work, "Orvel.dll"),
                    "-out:" + program] + sources, check=True, cwd=work)
    result = subprocess.run([mono, program], cwd=work, env=own_environment(work),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(result.stdout)
    expected = open(os.path.join(args.example, "expected-output.txt")).read()
    if result.returncode != 0 or result.stdout != expected:
        print(f"exit code {result.returncode}; expected this output:\n{expected}")
        return 1
    return 0


# What the package carries, and the machine of each native file
# (IMAGE_FILE_HEADER.Machine): 0x14C i386, 0x8664 x86-64, None for the rest.
I386, AMD64 = 0x14C, 0x8664
NUPKG_FILES = {
    "lib/net45/Orvel.dll": I386,  # an AnyCPU assembly: a 32-bit PE with IL inside
    "lib/net45/Orvel.xml": None,
    "build/net45/Orvel.targets": None,
    "runtimes/win-x86/native/orvel.dll": I386,
    "runtimes/win-x64/native/orvel.dll": AMD64,
    "runtimes/win-x64/native/x86/orvel-bridge.exe": I386,
    "runtimes/win-x64/native/x86/orvel.dll": I386,
    "README.md": None,
    "LICENSE.txt": None,
}
# What nuget adds of its own (the package's parts and their types); the
# manifest, which nuget names after the package, is found by its relationship.
NUPKG_PARTS = re.compile(r"^(_rels/\.rels|\[Content_Types\]\.xml|package/services/metadata/core-properties/\w+\.psmdcp)$")
MANIFEST_RELATIONSHIP = "http://schemas.microsoft.com/packaging/2010/07/manifest"


def manifest_name(z):
    """The package's manifest, as _rels/.rels names it (None if it names none)."""
    try:
        rels = ElementTree.fromstring(z.read("_rels/.rels"))
    except (KeyError, ElementTree.ParseError):
        return None
    for rel in rels:
        if rel.get("Type") == MANIFEST_RELATIONSHIP:
            return rel.get("Target", "").lstrip("/")
    return None


def pe_machine(data):
    if data[:2] != b"MZ":
        return None
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    (machine,) = struct.unpack_from("<H", data, pe + 4)
    return machine


def targets_faults(targets, names):
    """Each file that build/net45/Orvel.targets copies must be in the package
    (its paths start at $(OrvelNative), the package's runtimes/ folder)."""
    ns = {"m": "http://schemas.microsoft.com/developer/msbuild/2003"}
    copies = {}
    for item in ElementTree.fromstring(targets).iterfind(".//m:None", ns):
        source = item.get("Include").replace("$(OrvelNative)", "runtimes/").replace("\\", "/")
        copies[item.findtext("m:Link", namespaces=ns).replace("\\", "/")] = source
    expected = {"orvel.dll": "runtimes/win-x86/native/orvel.dll",
                "orvel-bridge.exe": "runtimes/win-x64/native/x86/orvel-bridge.exe",
                "x64/orvel.dll": "runtimes/win-x64/native/orvel.dll"}
    faults = [f"Orvel.targets copies {copies}, expected {expected}"] if copies != expected else []
    return faults + [f"Orvel.targets copies {s}, not in the package" for s in copies.values() if s not in names]


def clr_flags(data):
    """The CLI header's flags of a .NET assembly (PE32), or None for a native file."""
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    if struct.unpack_from("<H", data, optional)[0] != 0x10B:
        return None
    rva, size = struct.unpack_from("<II", data, optional + 96 + 14 * 8)  # data directory 14
    if not size:
        return None
    for i in range(sections):
        section = optional + optional_size + 40 * i
        virtual_size, virtual_address, _, raw_pointer = struct.unpack_from("<IIII", data, section + 8)
        if virtual_address <= rva < virtual_address + virtual_size:
            return struct.unpack_from("<I", data, raw_pointer + rva - virtual_address + 16)[0]
    return None


IL_ONLY, REQUIRES_32_BIT = 0x1, 0x2


def check_nupkg(args, work):
    version = re.search(r'ORVEL_VERSION_STRING "([^"]+)"', open(args.header).read()).group(1)
    package = os.path.join(args.win64_dir, f"Orvel.{version}.nupkg")
    if not os.path.exists(package):
        skip(f"no {package}: build the win32 preset, then the win64 one (scripts/build-all)")
    faults = []
    with zipfile.ZipFile(package) as z:
        manifest = manifest_name(z)
        names = [n for n in z.namelist() if not NUPKG_PARTS.match(n) and n != manifest]
        if sorted(names) != sorted(NUPKG_FILES):
            faults.append(f"files {sorted(names)}, expected {sorted(NUPKG_FILES)}")
        for name, machine in NUPKG_FILES.items():
            if name in names and machine is not None and pe_machine(z.read(name)) != machine:
                found = pe_machine(z.read(name))
                faults.append(f"{name}: machine {found:#x}, expected {machine:#x}" if found else f"{name}: not a PE file")
        if "lib/net45/Orvel.dll" in names:
            # AnyCPU: IL only, not bound to 32-bit processes.
            flags = clr_flags(z.read("lib/net45/Orvel.dll"))
            if flags is None or flags & (IL_ONLY | REQUIRES_32_BIT) != IL_ONLY:
                faults.append(f"lib/net45/Orvel.dll is not an AnyCPU assembly (CLI flags {flags})")
        text = z.read(manifest).decode() if manifest in z.namelist() else ""
        if f"<version>{version}</version>" not in text:
            faults.append(f"the manifest ({manifest or 'none named in _rels/.rels'}) does not give version {version}")
        if "build/net45/Orvel.targets" in names:
            faults += targets_faults(z.read("build/net45/Orvel.targets"), names)
    for fault in faults:
        print(fault)
    print(f"{package}: {'faults above' if faults else 'as expected'}")
    return 1 if faults else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tests", help="Orvel.Tests.dll, when NUnit was found")
    parser.add_argument("--tests-dir", help="the build folder of the binding's tests: Orvel.dll and its dllmap to the host library")
    parser.add_argument("--header", required=True, help="include/orvel.h")
    parser.add_argument("--example", help="examples/csharp")
    parser.add_argument("--win64-dir", help="build/win64/dotnet")
    parser.add_argument("case", choices=["nunit", "example", "nupkg"])
    parser.add_argument("fixture", nargs="?")
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix=f"orvel-dotnet-{args.case}-{args.fixture or ''}-{os.getpid()}-")
    try:
        return {"nunit": run_nunit, "example": run_example, "nupkg": check_nupkg}[args.case](args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
