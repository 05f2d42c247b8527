// A server on a free loopback port, run in a thread of the test, serving
// board 0 (unit 1) at 0x300 on the simulated board.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server.h"

namespace orvel::modbus::test {

struct LoggedLine {
    std::chrono::steady_clock::time_point at;
    std::string text;
};

class RunningServer {
public:
    explicit RunningServer(ServerOptions options);
    ~RunningServer();   // stops the server and waits for it
    int Port() const { return port_; }
    ServerCounts Stop();
    std::vector<std::string> Log();
    // When the first line containing `text` was logged; nothing if none was.
    std::optional<std::chrono::steady_clock::time_point> Logged(const std::string& text);

private:
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::condition_variable listening_;
    int port_ = -1;
    std::vector<LoggedLine> log_;
    ServerCounts counts_;
    std::thread thread_;
};

// Options serving board 0, placed at 0x300 once per process.
ServerOptions BoardZeroOptions();

}  // namespace orvel::modbus::test
