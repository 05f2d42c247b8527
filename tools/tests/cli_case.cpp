/*
 * Parses the .case text format into Case and Run values and compares one run's captured output
 * with what its Run expects. ReadCaseFolder passes every *.case file, in name order, to
 * ReadCaseFile. That parser starts a new Case at each 'case: ' or 'usage: ' line and attaches
 * later directives to the case or to its latest run. SplitOutput moves the simulated driver's
 * trace lines out of both streams. Compare then checks the streams, the driver requests and the
 * exit code, giving one Difference per mismatch.
 */
#include "cli_case.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <fstream>
#include <stdexcept>

namespace orvel::cli::test {
namespace {

// rfind from position 0 can only match at the start, so this is a prefix test.
bool StartsWith(const std::string& s, const std::string& p) { return s.rfind(p, 0) == 0; }

// Splits on spaces; a single quote toggles a stretch in which spaces are kept, and the quotes are
// dropped. "a 'b c' ''" gives "a", "b c" and an empty word, since a quote alone marks a word as
// present.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (char c : text) {
        if (c == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (c == ' ' && !quoted) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

std::vector<Case> ReadCaseFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);

    std::vector<Case> cases;
    auto fail = [&](std::size_t i, const std::string& why) {
        throw std::runtime_error(path + ":" + std::to_string(i + 1) + ": " + why);
    };
    // The indented lines from i + 1 on, without their two spaces.
    auto block = [&](std::size_t& i) {
        std::vector<std::string> b;
        // Blank lines inside a block are kept as empty lines; the first line that is neither blank
        // nor indented ends it. i is left on the block's last line, so the caller's loop carries
        // on after it.
        while (i + 1 < lines.size() && (StartsWith(lines[i + 1], "  ") || lines[i + 1].empty())) {
            ++i;
            b.push_back(lines[i].size() >= 2 ? lines[i].substr(2) : "");
        }
        while (!b.empty() && b.back().empty()) b.pop_back();
        return b;
    };
    std::vector<std::string> env;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        if (l.empty() || l[0] == '#') continue;
        if (StartsWith(l, "case: ") || StartsWith(l, "usage: ")) {
            cases.push_back(Case{});
            // Only the name after the last '/' is kept; with no '/', npos + 1 wraps to 0 and the
            // whole path is used.
            cases.back().file = path.substr(path.find_last_of('/') + 1);
            cases.back().line = int(i + 1);
            // env: lines apply only to the runs after them within the same case.
            env.clear();
        }
        if (cases.empty()) fail(i, "expected 'case: ' or 'usage: ' first");
        Case& c = cases.back();
        // Points at the case's latest run. The 'usage: ' and 'run: ' branches add a run and do not
        // use it.
        Run* run = c.runs.empty() ? nullptr : &c.runs.back();
        if (StartsWith(l, "case: ")) {
            c.name = l.substr(6);
        } else if (StartsWith(l, "usage: ")) {
            const auto arrow = l.find(" => ");
            if (arrow == std::string::npos) fail(i, "usage: ARGS => MESSAGE");
            // For "usage: relay 48 => relay 48 is out of range", the arguments are "relay 48"
            // (from offset 7 up to the arrow), and the message starts 4 characters after the
            // arrow.
            c.name = "usage " + l.substr(7, arrow - 7);
            Run r;
            r.args = SplitWords(l.substr(7, arrow - 7));
            // An empty list rather than an absent one: the run must make no driver request at all.
            r.driver = std::vector<std::string>{};
            r.err = {"orvel: " + l.substr(arrow + 4)};
            // Compare cuts the run's standard error to its first line before checking it.
            r.errFirstLineOnly = true;
            r.exit = 2;
            r.line = int(i + 1);
            c.runs.push_back(r);
        } else if (l == "shared") {
            c.shared = true;
        } else if (l == "config:") {
            c.config = block(i);
        } else if (StartsWith(l, "env: ")) {
            env.push_back(l.substr(5));
        } else if (StartsWith(l, "run: ")) {
            Run r;
            r.args = SplitWords(l.substr(5));
            r.env = env;
            r.line = int(i + 1);
            c.runs.push_back(r);
        } else if (!run) {
            fail(i, "expected 'run: ' before '" + l + "'");
        } else if (l == "driver:" || l == "driver tail:") {
            run->driver = block(i);
            run->driverTail = l == "driver tail:";
        } else if (l == "stdout:") {
            run->out = block(i);
        } else if (l == "stderr:") {
            run->err = block(i);
        } else if (StartsWith(l, "exit: ")) {
            // std::stoi throws on a non-number; that exception ends reading without the file and
            // line prefix.
            run->exit = std::stoi(l.substr(6));
        } else {
            fail(i, "cannot read '" + l + "'");
        }
    }
    return cases;
}

}  // namespace

std::vector<Case> ReadCaseFolder(const std::string& folder) {
    std::vector<std::string> names;
    // A folder that cannot be opened gives no cases rather than an error.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            // The name must be longer than the suffix, so a file named just ".case" is skipped.
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".case") == 0) names.push_back(n);
        }
        closedir(d);
    }
    // readdir returns names in no set order; sorting makes the case order stable.
    std::sort(names.begin(), names.end());
    std::vector<Case> all;
    for (const auto& n : names) {
        auto cases = ReadCaseFile(folder + "/" + n);
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

namespace {

void TakeDriverLines(std::vector<std::string>& lines, std::vector<std::string>& driver) {
    std::vector<std::string> rest;
    for (const auto& l : lines) {
        const auto at = l.find("driver: ");
        // A line is a trace line only when 'driver: ' is its first non-space text; the marker
        // anywhere else leaves the line as output.
        if (at == std::string::npos || l.find_first_not_of(' ') != at) {
            rest.push_back(l);
            continue;
        }
        const std::string request = l.substr(at + 8);
        // Load and unload requests are dropped, so cases list only the requests made in between.
        if (request.rfind("open ", 0) != 0 && request.rfind("close ", 0) != 0) driver.push_back(request);
    }
    lines = rest;
}

std::string Text(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
}

// Each $CONFIG becomes the config path, and the search resumes after the inserted text, so a path
// that itself contains $CONFIG is not expanded again.
std::vector<std::string> Substitute(std::vector<std::string> lines, const std::string& config) {
    for (auto& l : lines)
        for (std::size_t at = 0; (at = l.find("$CONFIG", at)) != std::string::npos; at += config.size())
            l.replace(at, 7, config);
    return lines;
}

}  // namespace

Output SplitOutput(std::vector<std::string> out, std::vector<std::string> err, int exit) {
    Output o;
    o.out = std::move(out);
    o.err = std::move(err);
    o.exit = exit;
    TakeDriverLines(o.out, o.driver);
    TakeDriverLines(o.err, o.driver);
    return o;
}

std::vector<Difference> Compare(const Run& run, Output seen, const std::string& config) {
    std::vector<Difference> differences;
    auto check = [&](const char* what, const std::string& expected, const std::string& actual) {
        if (expected != actual) differences.push_back({what, expected, actual});
    };
    // Cuts standard error to its first line, as usage: runs expect.
    if (run.errFirstLineOnly && seen.err.size() > 1) seen.err.resize(1);
    check("standard output", Text(Substitute(run.out, config)), Text(seen.out));
    check("standard error", Text(Substitute(run.err, config)), Text(seen.err));
    if (run.driver) {
        // For driver tail:, only the last requests are compared, as many as are expected: 10 seen
        // and 2 expected keeps the last 2. When fewer are seen than expected, all of them are
        // compared.
        if (run.driverTail && seen.driver.size() > run.driver->size())
            seen.driver.erase(seen.driver.begin(), seen.driver.end() - std::ptrdiff_t(run.driver->size()));
        check("driver requests", Text(*run.driver), Text(seen.driver));
    }
    // Compared as text so that the same check lambda and Difference can carry it.
    check("exit code", std::to_string(run.exit), std::to_string(seen.exit));
    return differences;
}

std::string CaseId(const Case& c) {
    std::string name = c.file.substr(0, c.file.find('.')) + "_" + std::to_string(c.line);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

}  // namespace orvel::cli::test
