/*
 * Turns a case file into Case values in two passes. Expander first rewrites the raw lines: it
 * drops comments and blank lines, records define blocks, runs for loops and use lines, and
 * replaces {name} with let and loop values. Each produced line keeps the source line number it
 * came from. ReadCaseFile then reads those lines. A case: line opens a Case, an unindented line
 * becomes a Step through ParseStep, and an indented line joins the transcript of the latest step.
 * A malformed line throws std::runtime_error prefixed with the file name and line.
 */
#include "case_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "export_list.h"

namespace orvel::conformance {
namespace {

std::string Trim(const std::string& s) {
    // Strips spaces, tabs and carriage returns at both ends, so CRLF files read like LF ones; a
    // line holding only these characters gives an empty string.
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Every parse error goes through here, so messages read "name.case:12: what"; [[noreturn]] lets
// BlockEnd end without a return after calling it.
[[noreturn]] void Fail(const std::string& file, int line, const std::string& what) {
    throw std::runtime_error(file + ":" + std::to_string(line) + ": " + what);
}

Step ParseCall(const std::string& text, const std::string& file, int line) {
    // Matches a letters-only export name, an argument list with no ')' inside, and an optional "=
    // value" with no spaces in the value: "RelayChanGet(0, 13) = 0x20" gives RelayChanGet, "0, 13"
    // and 0x20.
    static const std::regex call(R"(^([A-Za-z]+)\(([^)]*)\)\s*(=\s*(\S+))?$)");
    std::smatch m;
    if (!std::regex_match(text, m, call)) Fail(file, line, "not a step: " + text);
    Step s;
    s.kind = Step::Kind::Call;
    s.exportName = m[1];
    const orvel::ExportInfo* e = orvel::FindExport(s.exportName);
    // The export table decides that the name exists and, below, how many arguments it takes and
    // whether a result may be checked.
    if (!e) Fail(file, line, "no such export: " + s.exportName);
    std::string args = m[2];
    // Commas become spaces so "0, 0x300" and "0,0x300" both split into two numbers; an empty list
    // gives zero arguments.
    std::replace(args.begin(), args.end(), ',', ' ');
    std::istringstream in(args);
    for (std::string a; in >> a;) s.args.push_back(ParseNumber(a));
    if (static_cast<int>(s.args.size()) != e->argCount)
        Fail(file, line, s.exportName + " takes " + std::to_string(e->argCount) + " arguments");
    if (m[4].matched) {
        // A Call step only carries an expected result when its export yields one.
        if (!e->returnsValue) Fail(file, line, s.exportName + " returns no value");
        s.result = ParseNumber(m[4]);
    }
    return s;
}

Step ParseStep(const std::string& text, const std::string& file, int line) {
    Step s;
    s.text = text;
    s.line = line;
    // Both spellings attach the library, but only `load` checks the transcript it causes; `unload`
    // and `unloaded` differ the same way.
    if (text == "load" || text == "loaded") {
        s.kind = Step::Kind::Load;
        s.checkTranscript = text == "load";
    } else if (text == "unload" || text == "unloaded") {
        s.kind = Step::Kind::Unload;
        s.checkTranscript = text == "unload";
    } else if (text.rfind("handles ", 0) == 0 || text.rfind("ranges ", 0) == 0) {
        s.kind = text[0] == 'h' ? Step::Kind::CheckHandles : Step::Kind::CheckRanges;
        // The count is whatever follows the first space: "handles 0" expects zero open handles.
        s.result = ParseNumber(text.substr(text.find(' ') + 1));
    } else if (text.rfind("driver ", 0) == 0 || text.rfind("script ", 0) == 0) {
        // Directives keep only their text; it is interpreted when the step is played, so an
        // unknown directive fails then, not while reading.
        s.kind = Step::Kind::Directive;
    } else {
        Step call = ParseCall(text, file, line);
        // ParseCall builds its own Step, so text and line are set on it here.
        call.text = text;
        call.line = line;
        return call;
    }
    return s;
}

// A line of a case file as the reader sees it after the blocks are expanded:
// its text with every {name} replaced, and where it stands in the file.
struct SourceLine {
    int line;
    std::string raw;
};

bool StartsWith(const std::string& text, const std::string& word) { return text.rfind(word, 0) == 0; }

bool IsBlockStart(const std::string& text) {
    return StartsWith(text, "for ") || StartsWith(text, "define ");
}

// Replaces {name} with its value; a name that is not defined is an error.
std::string Substitute(const std::string& raw, const std::map<std::string, std::string>& values,
                       const std::string& file, int line) {
    static const std::regex name(R"(\{([A-Za-z_][A-Za-z0-9_]*)\})");
    // Text between matches is copied unchanged, so a transcript line keeps its leading whitespace
    // and is still seen as indented; "R h{handle} 0x309" with handle=4 becomes "R h4 0x309".
    std::string out;
    auto from = raw.cbegin();
    for (std::sregex_iterator m(raw.begin(), raw.end(), name), end; m != end; ++m) {
        const auto value = values.find(m->str(1));
        if (value == values.end()) Fail(file, line, "nothing named " + m->str(1) + " here");
        out.append(from, raw.cbegin() + m->position(0)).append(value->second);
        from = raw.cbegin() + m->position(0) + m->length(0);
    }
    return out.append(from, raw.cend());
}

// "0 3 15" or "1..14" (1 to 14), or both mixed.
std::vector<std::string> LoopValues(const std::string& text, const std::string& file, int line) {
    std::vector<std::string> values;
    std::istringstream in(text);
    static const std::regex range(R"((-?\d+)\.\.(-?\d+))");
    for (std::string v; in >> v;) {
        std::smatch m;
        // A word that is not exactly FIRST..LAST is kept as written, so values need not be
        // numbers: "1..3 7" gives 1 2 3 7, and "-2..0" gives -2 -1 0.
        if (!std::regex_match(v, m, range)) {
            values.push_back(v);
            continue;
        }
        const long long first = std::stoll(m[1]), last = std::stoll(m[2]);
        // Equal ends give one value; a backwards range is refused rather than giving none.
        if (last < first) Fail(file, line, "an empty range: " + v);
        for (long long i = first; i <= last; ++i) values.push_back(std::to_string(i));
    }
    return values;
}

class Expander {
public:
    Expander(std::vector<SourceLine> lines, std::string file) : lines_(std::move(lines)), file_(std::move(file)) {}

    std::vector<SourceLine> Expand() {
        std::vector<SourceLine> out;
        std::map<std::string, std::string> values;
        Expand(0, lines_.size(), values, out);
        return out;
    }

private:
    // The `end` that closes the block opened at `open`.
    std::size_t BlockEnd(std::size_t open, std::size_t last) const {
        // The opening line itself raises depth to 1, nested for/define lines raise it further, and
        // only the matching end brings it back to 0. Indented lines are skipped, so a transcript
        // line reading "end" never closes a block.
        int depth = 0;
        for (std::size_t i = open; i < last; ++i) {
            const std::string text = Trim(lines_[i].raw);
            if (!Indented(i) && IsBlockStart(text)) ++depth;
            if (!Indented(i) && text == "end" && --depth == 0) return i;
        }
        // The search stops at `last`, so a block opened inside a loop or define body must close
        // within that body.
        Fail(file_, lines_[open].line, "no end for: " + Trim(lines_[open].raw));
    }

    bool Indented(std::size_t i) const {
        const std::string& raw = lines_[i].raw;
        return !raw.empty() && std::isspace(static_cast<unsigned char>(raw[0]));
    }

    void Expand(std::size_t first, std::size_t last, std::map<std::string, std::string>& values,
                std::vector<SourceLine>& out) {
        for (std::size_t i = first; i < last; ++i) {
            const int line = lines_[i].line;
            const std::string text = Trim(lines_[i].raw);
            // Blank and # lines are dropped before any substitution, so a comment may mention a
            // name that is not defined.
            if (text.empty() || text[0] == '#') {
                continue;
            } else if (Indented(i)) {
                // Substituted from the untrimmed raw text so the indentation that marks a
                // transcript line is kept.
                out.push_back({line, Substitute(lines_[i].raw, values, file_, line)});
            } else if (StartsWith(text, "let ")) {
                static const std::regex let(R"(let\s+([A-Za-z_]\w*)\s*=\s*(.*))");
                std::smatch m;
                if (!std::regex_match(text, m, let)) Fail(file_, line, "not a let: " + text);
                // The value is substituted when the let is read, so later changes to names it uses
                // do not alter it; a repeated let overwrites.
                values[m[1]] = Substitute(m[2], values, file_, line);
            } else if (StartsWith(text, "for ")) {
                const std::size_t close = BlockEnd(i, last);
                Loop(i, close, values, out);
                // Jumps to the end line, since Loop has already expanded the body.
                i = close;
            } else if (StartsWith(text, "define ")) {
                const std::size_t close = BlockEnd(i, last);
                // Only the body's line range is stored; nothing in it is expanded until a use, so
                // its names take their values at the use site. blocks_ lasts for the whole file,
                // and redefining a name replaces the range.
                blocks_[Trim(text.substr(7))] = {i + 1, close};
                i = close;
            } else if (StartsWith(text, "use ")) {
                const auto block = blocks_.find(Trim(text.substr(4)));
                if (block == blocks_.end()) Fail(file_, line, "no block defined as " + text.substr(4));
                // Expands the body with the current values, so a use inside a loop sees that
                // iteration's names, and a let in the body changes the caller's values.
                Expand(block->second.first, block->second.second, values, out);
            } else if (text == "end") {
                // The for and define branches jump past their own end, so an end reaching here has
                // no opener.
                Fail(file_, line, "an end without its for or define");
            } else {
                out.push_back({line, Substitute(lines_[i].raw, values, file_, line)});
            }
        }
    }

    // for NAME... in VALUES: the body once per value (per n values for n names).
    void Loop(std::size_t open, std::size_t close, std::map<std::string, std::string>& values,
              std::vector<SourceLine>& out) {
        const int line = lines_[open].line;
        // The for line is substituted first, so its values may come from a let: with bad = "-1
        // 16", "for board in {bad}" loops over -1 and 16.
        const std::string text = Substitute(Trim(lines_[open].raw), values, file_, line);
        static const std::regex loop(R"(for\s+(.+?)\s+in\s+(.+))");
        std::smatch m;
        if (!std::regex_match(text, m, loop)) Fail(file_, line, "not a loop: " + text);
        std::vector<std::string> names;
        std::istringstream in(m.str(1));
        for (std::string n; in >> n;) names.push_back(n);
        const std::vector<std::string> each = LoopValues(m[2], file_, line);
        // Values are taken names.size() at a time: "for at handle in 0 1 3 4" runs with at=0,
        // handle=1, then at=3, handle=4; three values for two names is refused.
        if (each.size() % names.size() != 0)
            Fail(file_, line, std::to_string(each.size()) + " values for " + std::to_string(names.size()) + " names");
        // Restoring the copy after the loop keeps loop names and any let made in the body from
        // leaking past end.
        const auto saved = values;
        for (std::size_t v = 0; v < each.size(); v += names.size()) {
            for (std::size_t n = 0; n < names.size(); ++n) values[names[n]] = each[v + n];
            Expand(open + 1, close, values, out);
        }
        values = saved;
    }

    std::vector<SourceLine> lines_;
    std::string file_;
    std::map<std::string, std::pair<std::size_t, std::size_t>> blocks_;   // body lines [first, last)
};

}  // namespace

std::uint32_t ParseNumber(const std::string& text) {
    std::size_t used = 0;
    // Base 0 reads 0x as hex, a leading 0 as octal, otherwise decimal; negatives wrap to 32 bits,
    // so "-1" becomes 0xFFFFFFFF.
    const long long v = std::stoll(text, &used, 0);
    // Trailing text such as "12abc" is refused because stoll stops before it.
    if (used != text.size()) throw std::runtime_error("not a number: " + text);
    return static_cast<std::uint32_t>(v);
}

std::vector<Case> ReadCaseFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot read " + path);
    const std::string file = std::filesystem::path(path).filename().string();
    std::vector<SourceLine> source;
    std::string raw;
    for (int line = 1; std::getline(in, raw); ++line) source.push_back({line, raw});

    std::vector<Case> cases;
    // Each expanded line carries its source line, so an error in a loop body names the body's
    // line.
    for (const auto& [line, raw] : Expander(std::move(source), file).Expand()) {
        const std::string text = Trim(raw);
        if (text.empty() || text[0] == '#') continue;
        if (text.rfind("case:", 0) == 0) {
            cases.push_back(Case{Trim(text.substr(5)), file, line, {}});
            continue;
        }
        if (cases.empty()) Fail(file, line, "a step before the first case");
        std::vector<Step>& steps = cases.back().steps;
        // raw is the substituted line with its indentation kept; text is non-empty here, so raw[0]
        // exists.
        if (std::isspace(static_cast<unsigned char>(raw[0]))) {
            if (steps.empty() || steps.back().kind == Step::Kind::Directive)
                Fail(file, line, "a transcript line must follow a call, load or unload");
            // A trailing "xN" repeats the line: "R h1 0x30B -> 0x02 x201" adds 201 copies of "R h1
            // 0x30B -> 0x02".
            static const std::regex repeat(R"(^(.*\S)\s+x(\d+)$)");
            std::smatch m;
            if (std::regex_match(text, m, repeat))
                steps.back().transcript.insert(steps.back().transcript.end(), std::stoi(m[2]), m[1]);
            else
                steps.back().transcript.push_back(text);
            continue;
        }
        steps.push_back(ParseStep(text, file, line));
    }
    return cases;
}

std::vector<Case> ReadCaseFolder(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().extension() == ".case") files.push_back(entry.path().string());
    // Directory order is unspecified, so sorting keeps case indexes, and the test names built from
    // them, stable between runs.
    std::sort(files.begin(), files.end());
    std::vector<Case> all;
    for (const auto& f : files) {
        auto cases = ReadCaseFile(f);
        all.insert(all.end(), cases.begin(), cases.end());
    }
    return all;
}

}  // namespace orvel::conformance
