// The tool's case table (cases/) for orvel.exe under Wine, in two steps
// around a run in the Wine guest (scripts/run-wine-tests):
//
//   orvel_cli_cases_wine script CASES OUT    OUT/run.sh: one line per command line, for the
//                                            guest's tests/wine/tool-cases.sh; OUT/ID/orvel.ini
//   orvel_cli_cases_wine judge CASES RESULTS what the guest recorded (RESULTS/ID.N.out, .err,
//                                            .rc) against the cases, as the host test compares
//
// The judgement prints "pass  ..." or "FAIL  ..." for each case (and what
// differs below a failure); exit status 1 when any case failed.
//
// What a case means on Windows:
// - every run has the environment the host test gives it: the trace on, the
//   case's orvel.ini (written with CR LF line ends, as a Windows editor saves
//   it) named by ORVEL_CONFIG as a Windows path, and for a shared case one
//   ORVEL_SIM_SHARED name, whose board the guest holds open for the whole case
//   (Windows drops named shared memory with its last handle);
// - the console streams are in text mode: CR LF reads as LF;
// - `info` also names the orvel.dll it found, from its version resource: a
//   "dll" line and JSON member that must name the simulated orvel.dll with the
//   header's version, and are then taken out.
// - the panel asks for a console, as a Windows program's terminal is called
//   (tools/orvel/terminal_windows.cpp): the case's text is read so.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli_case.h"
#include "orvel.h"

namespace {

using orvel::cli::test::Case;
using orvel::cli::test::Run;

// Where the guest keeps the cases' folders, as the guest's shell and as
// Windows programs name it.
constexpr const char* kGuestDir = "/tmp/tool-cases";
constexpr const char* kGuestDirWindows = "Z:\\tmp\\tool-cases";

std::string ConfigPath(const Case& c) { return std::string(kGuestDirWindows) + "\\" + CaseId(c) + "\\orvel.ini"; }

std::string SharedName(const Case& c) { return "orvel-wine-case-" + CaseId(c); }

std::string Quoted(const std::string& word) {
    std::string q = "'";
    for (char ch : word) q += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return q + "'";
}

int Script(const std::vector<Case>& cases, const std::filesystem::path& out) {
    std::filesystem::create_directories(out);
    std::ofstream script(out / "run.sh");
    script << "# The orvel tool's case table, made by orvel_cli_cases_wine for tests/wine/tool-cases.sh.\n"
           << "tool_cases_at " << kGuestDir << "\n";
    for (const Case& c : cases) {
        const std::string id = CaseId(c);
        std::filesystem::create_directories(out / id);
        std::ofstream config(out / id / "orvel.ini", std::ios::binary);
        for (const auto& line : c.config.value_or(std::vector<std::string>{})) config << line << "\r\n";
        script << "tool_case " << id << " " << (c.shared ? SharedName(c) : "-") << "\n";
        int n = 0;
        for (const Run& run : c.runs) {
            std::vector<std::string> env{"ORVEL_SIM_TRACE=1", "ORVEL_CONFIG=" + ConfigPath(c)};
            if (c.shared) env.push_back("ORVEL_SIM_SHARED=" + SharedName(c));
            env.insert(env.end(), run.env.begin(), run.env.end());
            script << "tool_run " << id << "." << ++n;
            for (const auto& e : env) script << " " << Quoted(e);
            script << " --";
            for (const auto& a : run.args) script << " " << Quoted(a);
            script << "\n";
        }
        script << "tool_case_end\n";
    }
    return script ? 0 : 1;
}

// The case's text as the Windows build words it.
Run InWindowsWords(Run run) {
    static const std::pair<std::string, std::string> kWords[] = {{"panel needs a terminal", "panel needs a console"}};
    for (auto* lines : {&run.out, &run.err})
        for (auto& line : *lines)
            for (const auto& [posix, windows] : kWords)
                for (std::size_t at = 0; (at = line.find(posix, at)) != std::string::npos; at += windows.size())
                    line.replace(at, posix.size(), windows);
    return run;
}

std::string RegexText(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

// The lines of a file the guest wrote, without the CR of text mode.
bool ReadLines(const std::filesystem::path& path, std::vector<std::string>& lines) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    for (std::string l; std::getline(in, l);) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return true;
}

// Takes out what `info` says of the DLL it found; true when every mention
// names the simulated orvel.dll at the header's version.
bool TakeOutDllLines(std::vector<std::string>& out) {
    const std::string version = RegexText(ORVEL_VERSION_STRING ".0");
    const std::string description = RegexText("orvel I/O board library (simulated board)");
    static const std::regex line("dll        .*\\\\orvel\\.dll " + version + " \\(" + description + "\\)");
    static const std::regex json(",\"dll\":\\{\"file\":\"[^\"]*\\\\\\\\orvel\\.dll\",\"version\":\"" + version +
                                 "\",\"description\":\"" + description + "\"\\}");
    bool named = true;
    std::vector<std::string> kept;
    for (auto& l : out) {
        if (std::regex_match(l, line)) continue;
        if (l.rfind("dll ", 0) == 0 || l.find("\"dll\":") != std::string::npos) {
            const std::string without = std::regex_replace(l, json, "");
            named = named && without != l;
            kept.push_back(without);
        } else {
            kept.push_back(l);
        }
    }
    out = kept;
    return named;
}

std::string Indented(const std::string& text, const char* mark) {
    std::istringstream in(text);
    std::string result;
    int n = 0;
    for (std::string l; std::getline(in, l);) {
        if (++n > 12) {
            result += "        " + std::string(mark) + " ...\n";
            break;
        }
        result += "        " + std::string(mark) + " " + l + "\n";
    }
    return result;
}

int Judge(const std::vector<Case>& cases, const std::filesystem::path& results) {
    int failed = 0;
    for (const Case& c : cases) {
        std::string details;
        int n = 0;
        for (const Run& run : c.runs) {
            const std::string where = "      " + c.file + ":" + std::to_string(run.line) + " ";
            const std::filesystem::path base = results / (CaseId(c) + "." + std::to_string(++n));
            std::vector<std::string> out, err, rc;
            if (!ReadLines(base.string() + ".rc", rc) || rc.empty() || !ReadLines(base.string() + ".out", out) ||
                !ReadLines(base.string() + ".err", err)) {
                details += where + "did not run in the guest\n";
                continue;
            }
            if (!TakeOutDllLines(out)) details += where + "info does not name the simulated orvel.dll\n";
            const auto seen = orvel::cli::test::SplitOutput(out, err, std::atoi(rc[0].c_str()));
            for (const auto& d : orvel::cli::test::Compare(InWindowsWords(run), seen, ConfigPath(c)))
                details += where + d.what + ":\n" + Indented(d.expected, "-") + Indented(d.seen, "+");
        }
        const std::string name = "orvel.exe, " + c.file + ":" + std::to_string(c.line) + ": " + c.name;
        if (details.empty()) {
            std::cout << "pass  " << name << "\n";
        } else {
            std::cout << "FAIL  " << name << "\n" << details;
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string step = argc == 4 ? argv[1] : "";
    if (step != "script" && step != "judge") {
        std::cerr << "usage: orvel_cli_cases_wine script CASES OUT | judge CASES RESULTS\n";
        return 2;
    }
    try {
        const auto cases = orvel::cli::test::ReadCaseFolder(argv[2]);
        if (cases.empty()) throw std::runtime_error(std::string("no cases in ") + argv[2]);
        return step == "script" ? Script(cases, argv[3]) : Judge(cases, argv[3]);
    } catch (const std::exception& e) {
        std::cerr << "orvel_cli_cases_wine: " << e.what() << "\n";
        return 2;
    }
}
