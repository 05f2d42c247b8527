// A machine's ports for the port driver's tests: every claim, give-back,
// write and read lands in one list, in order, and no real port is touched
// (the tests run as root on real machines). A port reads back the last byte
// written to it, or what the test put there, else 0xFF as an empty bus.
#pragma once

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "port_access.h"

namespace orvel::ports::test {

struct FakeMachine {
    std::vector<std::string> lines;
    std::map<std::uint16_t, std::uint8_t> bytes;
    bool mayReachPorts = true;   // false: as a process without CAP_SYS_RAWIO

    std::vector<std::string> Take() {
        auto taken = std::move(lines);
        lines.clear();
        return taken;
    }
};

class FakePorts final : public PortAccess {
public:
    explicit FakePorts(FakeMachine& machine) : m_(machine) {}
    int Claim(std::uint32_t first, std::uint32_t length, bool on) override {
        if (on && !m_.mayReachPorts) return EPERM;
        m_.lines.push_back(Format(on ? "claim 0x%X+%u" : "release 0x%X+%u", first, length));
        return 0;
    }
    std::uint8_t In(std::uint16_t port) override {
        auto found = m_.bytes.find(port);
        const unsigned byte = found == m_.bytes.end() ? 0xFF : found->second;
        m_.lines.push_back(Format("in 0x%X -> 0x%02X", port, byte));
        return std::uint8_t(byte);
    }
    void Out(std::uint16_t port, std::uint8_t byte) override {
        m_.bytes[port] = byte;
        m_.lines.push_back(Format("out 0x%X 0x%02X", port, byte));
    }

private:
    static std::string Format(const char* format, unsigned a, unsigned b) {
        char text[48];
        std::snprintf(text, sizeof text, format, a, b);
        return text;
    }
    FakeMachine& m_;
};

inline std::unique_ptr<PortAccess> Ports(FakeMachine& machine) { return std::make_unique<FakePorts>(machine); }

}  // namespace orvel::ports::test
