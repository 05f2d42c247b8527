/*
 * Runs RunServer on a thread of its own and waits in the constructor until the server reports its
 * port. The server thread appends log lines and sets the port under mutex_; Stop raises the stop
 * flag and joins before counts_ is returned.
 */
#include "server_fixture.h"

#include "modbus_test_support.h"
#include "orvel.h"

namespace orvel::modbus::test {

RunningServer::RunningServer(ServerOptions options) {
    // Port 0 lets the server pick a free port, reported through the callback below.
    options.port = 0;
    thread_ = std::thread([this, options] {
        RunServer(
            options, stop_,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(mutex_);
                log_.push_back({std::chrono::steady_clock::now(), line});
            },
            [this](int port) {
                std::lock_guard<std::mutex> lock(mutex_);
                port_ = port;
                listening_.notify_all();
            },
            &counts_);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    listening_.wait(lock, [this] { return port_ >= 0; });
}

RunningServer::~RunningServer() { Stop(); }

ServerCounts RunningServer::Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    // Read after the join, once the server thread is done with it; a second Stop just returns it
    // again.
    return counts_;
}

std::vector<std::string> RunningServer::Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> lines;
    for (const auto& line : log_) lines.push_back(line.text);
    return lines;
}

std::optional<std::chrono::steady_clock::time_point> RunningServer::Logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& line : log_)
        if (line.text.find(text) != std::string::npos) return line.at;
    return std::nullopt;
}

ServerOptions BoardZeroOptions() {
    static const bool placed = [] {
        SetBaseAdrs(0, 0x300);
        // Runs once per process; the placement's driver calls are dropped so no test's transcript
        // shows them.
        TakeTranscript();
        return true;
    }();
    (void)placed;
    ServerOptions options;
    options.gateway.configured[0] = true;
    return options;
}

}  // namespace orvel::modbus::test
