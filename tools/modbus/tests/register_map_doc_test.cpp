// The register map as docs/modbus.md shows it to a Modbus master's author
// against register_map.h, which the gateway serves: each table's rows, in
// address order, start where the map's entries start and end where the next
// one begins, with nothing left out or added; the unit ids and the counters'
// mode range are those of the map.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "register_map.h"

namespace orvel::modbus {
namespace {

std::string Document() {
    std::ifstream in(ORVEL_MODBUS_DOC);
    EXPECT_TRUE(in) << "cannot read " << ORVEL_MODBUS_DOC;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Row {
    int first = 0, last = 0;
    std::string meaning;
};

// "| coils | 51-54 | reset counter 0-3 | 0 | ... |" -> rows["coils"]
std::map<std::string, std::vector<Row>> DocumentedRows(const std::string& text) {
    static const std::regex row(
        R"(\n\| (coils|discrete inputs|holding registers|input registers) \| (\d+)(?:-(\d+))? \| ([^|]+) \|)");
    std::map<std::string, std::vector<Row>> rows;
    for (std::sregex_iterator m(text.begin(), text.end(), row), end; m != end; ++m) {
        const int first = std::stoi((*m)[2]);
        rows[(*m)[1]].push_back({first, (*m)[3].matched ? std::stoi((*m)[3]) : first, (*m)[4]});
    }
    return rows;
}

// An entry of the map: where it starts, and a word the document's row for it says.
struct Entry {
    int first;
    const char* says;
};

struct Table {
    const char* name;
    std::vector<Entry> entries;  // in address order
    int count;                   // addresses in the table
};

const Table kTables[] = {
    {"coils",
     {{kCoilRelayFirst, "relay"},
      {kCoilDacsEnabled, "analog outputs enabled"},
      {kCoilWatchdogEnabled, "watchdog enabled"},
      {kCoilWatchdogRefresh, "refresh the watchdog"},
      {kCoilCounterResetFirst, "reset counter"}},
     kCoilCount},
    {"discrete inputs", {{kInputRelayFirst, "relay"}, {kInputDigitizerBusy, "digitizer busy"}}, kInputCount},
    {"holding registers", {{kHoldingDacFirst, "analog output"}, {kHoldingCountersMode, "counters' mode"}},
     kHoldingCount},
    {"input registers",
     {{kInputRegChannelFirst, "digitizer channel"},
      {kInputRegCounterFirst, "counter"},
      {kInputRegStatus, "status"},
      {kInputRegFaults, "fault flags"}},
     kInputRegCount},
};

void PrintTo(const Table& table, std::ostream* os) { *os << table.name; }

class RegisterMapDocument : public testing::TestWithParam<Table> {};

TEST_P(RegisterMapDocument, RowsAreTheMapsEntries) {
    const Table& table = GetParam();
    const std::vector<Row> rows = DocumentedRows(Document())[table.name];
    ASSERT_EQ(rows.size(), table.entries.size()) << "rows of " << table.name;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const int first = table.entries[i].first;
        const int last = (i + 1 < rows.size() ? table.entries[i + 1].first : table.count) - 1;
        SCOPED_TRACE(rows[i].meaning);
        EXPECT_EQ(rows[i].first, first);
        EXPECT_EQ(rows[i].last, last);
        EXPECT_NE(rows[i].meaning.find(table.entries[i].says), std::string::npos);
        // "relay 0-47" over addresses 0-47: as many things as addresses.
        std::smatch numbered;
        if (std::regex_search(rows[i].meaning, numbered, std::regex(R"(^[A-Za-z' ]+ (\d+)-(\d+)\b)"))) {
            EXPECT_EQ(std::stoi(numbered[2]) - std::stoi(numbered[1]), last - first);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Tables, RegisterMapDocument, testing::ValuesIn(kTables),
                         [](const testing::TestParamInfo<Table>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == ' ') c = '_';
                             return name;
                         });

TEST(RegisterMapDocument, UnitIdsAndCountersModeAreTheMaps) {
    const std::string text = Document();
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(Unit id (\d+) to (\d+) addresses board 0 to (\d+)\.)")));
    EXPECT_EQ(std::stoi(m[1]), kFirstUnit);
    EXPECT_EQ(std::stoi(m[2]), kFirstUnit + kBoardSlots - 1);
    EXPECT_EQ(std::stoi(m[3]), kBoardSlots - 1);
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(counters' mode, 0-(\d+))")));
    EXPECT_EQ(std::stoi(m[1]), kCountersModeMax);
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(a mode above (\d+))")));
    EXPECT_EQ(std::stoi(m[1]), kCountersModeMax);
}

}  // namespace
}  // namespace orvel::modbus
