#include "server_fixture.h"

#include "modbus_test_support.h"
#include "orvel.h"

namespace orvel::modbus::test {

RunningServer::RunningServer(ServerOptions options) {
    options.port = 0;
    thread_ = std::thread([this, options] {
        RunServer(
            options, stop_,
            [this](const std::string& line) {
                std::lock_guard<std::mutex> lock(mutex_);
                log_.push_back(line);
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
    return counts_;
}

std::vector<std::string> RunningServer::Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

ServerOptions BoardZeroOptions() {
    static const bool placed = [] {
        SetBaseAdrs(0, 0x300);
        TakeTranscript();
        return true;
    }();
    (void)placed;
    ServerOptions options;
    options.gateway.configured[0] = true;
    return options;
}

}  // namespace orvel::modbus::test
