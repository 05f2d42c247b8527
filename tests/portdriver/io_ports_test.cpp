// The driver's reading of /proc/ioports: which listed ranges keep a board
// off its ports, and which (bus windows) do not.
#include <gtest/gtest.h>

#include <sstream>

#include "io_ports.h"

namespace orvel::ports {
namespace {

// As a PC lists them: nested claims under the bus windows, a name with
// spaces, a PCI device's window with its driver's claim inside.
const char kListing[] =
    "0000-0cf7 : PCI Bus 0000:00\n"
    "  0000-001f : dma1\n"
    "  0020-0021 : pic1\n"
    "  0040-0043 : timer0\n"
    "  0060-0060 : keyboard\n"
    "  0064-0064 : keyboard\n"
    "  0080-008f : dma page reg\n"
    "  0170-0177 : 0000:00:01.1\n"
    "    0170-0177 : ata_piix\n"
    "  02f8-02ff : serial\n"
    "  03f8-03ff : serial\n"
    "0cf8-0cff : PCI conf1\n"
    "0d00-ffff : PCI Bus 0000:00\n"
    "  1000-103f : 0000:00:01.3\n"
    "    1000-1003 : ACPI PM1a_EVT_BLK\n";

std::vector<IoPortsEntry> Listing(const std::string& text) {
    std::istringstream in(text);
    return ParseIoPorts(in);
}

TEST(IoPortsTest, ReadsEveryLineWithItsNesting) {
    const auto entries = Listing(kListing);
    ASSERT_EQ(entries.size(), 15u);
    EXPECT_EQ(entries[0].first, 0x0000u);
    EXPECT_EQ(entries[0].last, 0x0CF7u);
    EXPECT_EQ(entries[0].depth, 0);
    EXPECT_TRUE(IsBusWindow(entries[0]));
    EXPECT_EQ(entries[6].name, "dma page reg");
    EXPECT_EQ(entries[8].name, "ata_piix");
    EXPECT_EQ(entries[8].depth, 2);
    EXPECT_EQ(entries[12].last, 0xFFFFu);
    EXPECT_TRUE(IsBusWindow(entries[12]));
    EXPECT_FALSE(IsBusWindow(entries[11]));   // the configuration ports are a claim
    EXPECT_FALSE(AddressesHidden(entries));
}

TEST(IoPortsTest, SkipsLinesThatAreNoRange) {
    const auto entries = Listing("\n0300 : no end\nzz-0307 : bad\n0310-0300 : backwards\n0300-0307 without colon\n"
                                 "  0378-037a : parport0\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "parport0");
    EXPECT_EQ(entries[0].first, 0x378u);
}

TEST(IoPortsTest, ConflictsAtBothEdgesAndNoneInsideBusWindows) {
    const auto entries = Listing(kListing);
    struct Case {
        std::uint32_t first, length;
        const char* conflict;   // nullptr: free
    } cases[] = {
        {0x300, 16, nullptr},         // only the bus window spans it
        {0x2F0, 8, nullptr},          // ends just below serial 02f8
        {0x2F0, 9, "serial"},         // its last port is serial's first
        {0x3FF, 1, "serial"},         // its first port is serial's last
        {0x400, 16, nullptr},         // just above it
        {0x3F0, 32, "serial"},        // spans it
        {0x3FA, 2, "serial"},         // inside it
        {0x60, 1, "keyboard"},
        {0x61, 3, nullptr},           // between the keyboard's two ports
        {0x61, 4, "keyboard"},
        {0x170, 8, "0000:00:01.1"},   // the outer claim is named first
        {0xCF8, 1, "PCI conf1"},
        {0xE000, 16, nullptr},        // the upper bus window
        {0x1030, 16, "0000:00:01.3"},
        {0xFFF0, 16, nullptr},
    };
    for (const Case& c : cases) {
        const auto found = Conflict(entries, c.first, c.length);
        if (c.conflict) {
            ASSERT_TRUE(found) << std::hex << c.first << "+" << c.length;
            EXPECT_EQ(found->name, c.conflict) << std::hex << c.first << "+" << c.length;
        } else {
            EXPECT_FALSE(found) << std::hex << c.first << "+" << c.length << " meets " << found->name;
        }
    }
}

// Without CAP_SYS_ADMIN the kernel writes every range as 0000-0000.
TEST(IoPortsTest, SeesHiddenAddresses) {
    EXPECT_TRUE(AddressesHidden(Listing("0000-0000 : PCI Bus 0000:00\n  0000-0000 : serial\n")));
    EXPECT_FALSE(AddressesHidden(Listing("")));
    EXPECT_FALSE(AddressesHidden(Listing("0000-0000 : dma1\n03f8-03ff : serial\n")));
}

}  // namespace
}  // namespace orvel::ports
