/*
 * Plays a case's steps against the process-wide simulated driver, which is reset first so settings
 * from earlier cases do not carry over. The driver's log is cleared before each step, so the
 * transcript read afterwards holds only that step's calls. Directive steps only reconfigure the
 * driver. Other steps load, unload, call an export or read a driver count, and their result and
 * transcript are compared, with any difference added to the report. A thrown exception ends the
 * case, and a library still loaded at the end is unloaded.
 */
#include "case_runner.h"

#include <sstream>

#include "sim_driver.h"

namespace orvel::conformance {
namespace {

void ApplyDirective(const Step& s, orvel::sim::Driver& driver) {
    const std::string& t = s.text;
    if (t == "driver present") driver.SetPresent(true);
    else if (t == "driver absent") driver.SetPresent(false);
    else if (t == "driver refuses registrations") driver.SetRefuseRegistrations(true);
    else if (t == "driver accepts registrations") driver.SetRefuseRegistrations(false);
    else if (t == "driver fails requests") driver.SetFailRequests(true);
    else if (t == "driver serves requests") driver.SetFailRequests(false);
    else if (t.rfind("driver fails requests after ", 0) == 0)
        driver.SetFailRequestsAfter(ParseNumber(t.substr(28)));
    else if (t == "driver skips reads") driver.SetSkipReads(true);
    else if (t == "driver performs reads") driver.SetSkipReads(false);
    else if (t.rfind("script ", 0) == 0) {
        const auto colon = t.find(':');
        if (colon == std::string::npos) throw std::runtime_error("script needs 'port: bytes'");
        std::istringstream bytes(t.substr(colon + 1));
        std::vector<std::uint8_t> values;
        // "02*200" is the byte 0x02 two hundred times.
        for (std::string b; bytes >> b;) {
            const auto star = b.find('*');
            const int times = star == std::string::npos ? 1 : std::stoi(b.substr(star + 1));
            // Each byte is read as hex and an optional *N repeats it: "02*3 00" gives 02 02 02 00.
            values.insert(values.end(), times, static_cast<std::uint8_t>(std::stoul(b.substr(0, star), nullptr, 16)));
        }
        // The port is the text between "script " and the colon, read by ParseNumber, so either hex
        // or decimal works.
        driver.ScriptPort(ParseNumber(t.substr(7, colon - 7)), values);
    } else {
        throw std::runtime_error("unknown directive: " + t);
    }
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "    " + l + "\n";
    // An empty list prints "(nothing)", so an expected or actual silence is visible in the report.
    return s.empty() ? "    (nothing)\n" : s;
}

std::string Hex(std::uint32_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << std::uppercase << v;
    return s.str();
}

}  // namespace

std::string RunCase(const Case& c, Library& library) {
    orvel::sim::Driver& driver = orvel::sim::TheDriver();
    driver.Reset();
    std::ostringstream report;
    bool loaded = false;
    for (const Step& s : c.steps) {
        const std::string where = c.file + ":" + std::to_string(s.line) + " " + s.text;
        driver.ClearLog();
        std::optional<std::uint32_t> got;
        try {
            switch (s.kind) {
            // continue skips the checks below: a directive has no result and no transcript to
            // compare.
            case Step::Kind::Directive: ApplyDirective(s, driver); continue;
            case Step::Kind::Load: library.Load(); loaded = true; break;
            case Step::Kind::Unload: library.Unload(); loaded = false; break;
            case Step::Kind::CheckHandles: got = static_cast<std::uint32_t>(driver.OpenHandleCount()); break;
            case Step::Kind::CheckRanges: got = static_cast<std::uint32_t>(driver.RegisteredRangeCount()); break;
            case Step::Kind::Call: {
                const orvel::ExportInfo& e = *orvel::FindExport(s.exportName);
                const std::uint32_t r = library.Call(e, s.args);
                // got stays empty for exports without a result, and for load and unload steps.
                if (e.returnsValue) got = r;
                break;
            }
            }
        } catch (const std::exception& ex) {
            report << where << "\n  " << library.Name() << " failed: " << ex.what() << "\n";
            // Steps after an exception are not played; the failure is the last entry for this
            // case.
            break;
        }
        // Only steps that state a result are compared; with got empty the report says "none".
        if (s.result && got != s.result)
            report << where << "\n  result " << (got ? Hex(*got) : "none") << ", expected "
                   << Hex(*s.result) << "\n";
        const auto actual = driver.Transcript();
        // `loaded` and `unloaded` steps skip this comparison because their checkTranscript is
        // false.
        if (s.checkTranscript && actual != s.transcript)
            report << where << "\n  expected:\n" << Lines(s.transcript) << "  actual (" << library.Name()
                   << "):\n" << Lines(actual);
    }
    // A case that ends loaded is unloaded here so the library is not left attached for the next
    // case; a failure is reported with no step line.
    if (loaded) {
        try {
            library.Unload();
        } catch (const std::exception& ex) {
            report << c.file << ": unload after the case: " << ex.what() << "\n";
        }
    }
    return report.str();
}

}  // namespace orvel::conformance
