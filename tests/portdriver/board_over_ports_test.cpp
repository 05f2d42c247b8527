// The library's driver-backed board over the port driver, the machine's
// ports a recording stand-in: what an application's calls put on the ports,
// and how the board's fault flags show a missing right or a taken range.
#include <gtest/gtest.h>

#include <fstream>

#include "driver_choice.h"
#include "fake_ports.h"
#include "kernel_driver.h"
#include "port_driver.h"
#include "scratch_folder.h"
#include "windrvr_board.h"

namespace orvel {
namespace {

using Lines = std::vector<std::string>;

// Each test gets a scratch folder with an ioports listing and a lock folder, plus a fake machine
// that records port traffic; Serve puts a port driver over that machine in front of the library.
class BoardOverPortsTest : public testing::Test {
protected:
    BoardOverPortsTest() {
        // Only the serial range 0x3F8-0x3FF is listed as taken; a board at 0x300 stays clear of
        // it, while one at 0x3E0 spans 32 ports up to 0x3FF and overlaps it.
        std::ofstream(folder.File("ioports")) << "0000-0cf7 : PCI Bus 0000:00\n  03f8-03ff : serial\n";
        settings.ioports = folder.File("ioports");
        settings.lockFolder = folder.File("locks");
    }
    // The driver is unserved here, before the unique_ptr member destroys it, so the library is not
    // left holding a destroyed driver.
    ~BoardOverPortsTest() override { sim::Serve(nullptr); }
    void Serve() {
        // The FakePorts is bound to the fixture's machine by reference, so every claim, release
        // and port access lands in machine.lines.
        driver = std::make_unique<ports::PortDriver>(ports::test::Ports(machine), settings);
        sim::Serve(driver.get());
    }

    orvel::test::ScratchFolder folder;
    ports::PortDriverSettings settings;
    ports::test::FakeMachine machine;
    std::unique_ptr<ports::PortDriver> driver;
};

TEST_F(BoardOverPortsTest, RelayGroupGoesToItsLatchAndBack) {
    Serve();
    {
        WindrvrBoard board;
        board.SetBaseAdrs(0x300);
        ASSERT_EQ(board.FaultFlagsGet(), 0);
        // Drops what SetBaseAdrs recorded, so only the relay traffic is compared.
        machine.Take();
        board.RelayGroupSet(0, 0x5A);
        EXPECT_EQ(board.RelayGroupGet(0), 0x5A);
        EXPECT_EQ(board.FaultFlagsGet(), 0);
        // Group 0's latch is at base + 8; the read returns 0x5A because FakePorts gives back the
        // last byte written to a port.
        EXPECT_EQ(machine.Take(), (Lines{"out 0x308 0x5A", "in 0x308 -> 0x5A"}));
    }
    // The board's end gives its ports back.
    EXPECT_EQ(machine.Take(), (Lines{"release 0x300+32"}));
}

TEST_F(BoardOverPortsTest, TakenRangeIsNotRegistered) {
    Serve();
    WindrvrBoard board;
    testing::internal::CaptureStderr();
    board.SetBaseAdrs(0x3E0);   // COM1 sits at its top
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(board.FaultFlagsGet() & FaultRangeNotRegistered, FaultRangeNotRegistered);
    machine.Take();
    // With the range unregistered, the write must produce no port line at all.
    board.RelayGroupSet(0, 0x5A);
    EXPECT_TRUE(machine.Take().empty());   // nothing reaches the serial port
}

TEST_F(BoardOverPortsTest, WithoutThePortRightTheDriverIsNotOpen) {
    // Every claim now returns EPERM, as for a process without CAP_SYS_RAWIO.
    machine.mayReachPorts = false;
    Serve();
    testing::internal::CaptureStderr();
    WindrvrBoard board;
    board.SetBaseAdrs(0x300);
    board.RelayGroupSet(0, 0x5A);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(board.FaultFlagsGet() & FaultDriverNotOpen, FaultDriverNotOpen);
    EXPECT_TRUE(machine.Take().empty());
    EXPECT_NE(said.find("setcap cap_sys_rawio+ep"), std::string::npos) << said;
}

TEST(DriverChoiceTest, OnlyPortsNamesThePorts) {
    using sim::DriverChoice;
    struct Case {
        const char* value;
        DriverChoice choice;
    } cases[] = {
        {nullptr, DriverChoice::Sim}, {"", DriverChoice::Sim},       {"sim", DriverChoice::Sim},
        {"ports", DriverChoice::Ports}, {"port", DriverChoice::None}, {"PORTS", DriverChoice::None},
        {"ports ", DriverChoice::None}, {"simulated", DriverChoice::None},
    };
    // Only the exact string "ports" picks the port driver; unset, empty and "sim" pick the
    // simulator, and near misses such as "PORTS" or a trailing space pick none.
    for (const Case& c : cases)
        EXPECT_EQ(sim::ChooseDriver(c.value), c.choice) << (c.value ? c.value : "(unset)");
}

}  // namespace
}  // namespace orvel
