// Clients that try to hold the server: one that sends a frame a byte at a
// time, one that sends requests and never reads the replies. Each runs
// beside a well-behaved client, whose requests must stay answered, and the
// comm-loss safe state must fire on time whatever the attacker does. The
// bounds asserted are generous (a loaded machine); the figures measured are
// printed.
#include <gtest/gtest.h>

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "modbus_test_support.h"
#include "orvel.h"
#include "server_fixture.h"

namespace orvel::modbus::test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr double kCommTimeout = 1.0;
constexpr auto kCommTimeoutTime = milliseconds(1000);
constexpr auto kLateBound = milliseconds(500);            // the safe state after its deadline, at most
constexpr auto kGoodClientBound = milliseconds(1000);     // a good client's wait for a reply, at most
constexpr auto kAttack = milliseconds(2500);              // how long each attack goes on

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Reads the status register in a loop until `until`: how many replies came,
// the longest wait for one, and when the last request went out and its reply came.
struct GoodClient {
    int answered = 0;
    int unanswered = 0;
    Clock::duration longestWait{};
    Clock::time_point lastSent, lastAnswered;

    void Run(int port, Clock::time_point until) {
        Client client(port);
        while (Clock::now() < until) {
            const auto sent = Clock::now();
            client.Send(Frame(1, "04 000C 0001"));
            const Bytes reply = client.Receive(5000);
            const auto came = Clock::now();
            if (ReplyPdu(reply).substr(0, 5) != "04 02") {
                ++unanswered;
                return;
            }
            ++answered;
            longestWait = std::max(longestWait, came - sent);
            lastSent = sent;
            lastAnswered = came;
            std::this_thread::sleep_for(milliseconds(20));
        }
    }
};

// Relay 5 on through the server, so that the safe state has something to switch off.
void RelayFiveOn(int port) {
    Client client(port);
    client.Send(Frame(1, "05 0005 FF00"));
    ASSERT_EQ(ReplyPdu(client.Receive()), "05 00 05 FF 00");
}

void ExpectSafeStateOnTime(RunningServer& server, Clock::time_point lastRequestSent,
                           Clock::time_point lastRequestAnswered, const char* attack) {
    const auto safe = server.Logged("boards in the safe state");
    ASSERT_TRUE(safe) << "the safe state never fired during the " << attack;
    EXPECT_GE(*safe, lastRequestSent + kCommTimeoutTime) << "not before its deadline";
    EXPECT_LE(*safe, lastRequestAnswered + kCommTimeoutTime + kLateBound);
    std::printf("%s: safe state %.0f ms after the last request's reply (deadline %.0f ms)\n", attack,
                Ms(*safe - lastRequestAnswered), Ms(kCommTimeoutTime));
    server.Stop();
    EXPECT_EQ(RelayGroupGet(0, 0), 0) << "relay 5 switched off";
}

TEST(ModbusAttacks, SlowSenderDelaysNoOneAndIsDroppedAtItsFrameDeadline) {
    ServerOptions options = BoardZeroOptions();
    options.commTimeout = kCommTimeout;
    RunningServer server(options);
    RelayFiveOn(server.Port());
    const auto start = Clock::now();

    // One byte every 0.4 s, a new connection each time the server drops it.
    std::vector<double> droppedAfterMs;
    std::thread attacker([&] {
        const Bytes frame = Frame(1, "04 000C 0001");
        while (Clock::now() < start + kAttack + kCommTimeoutTime + kLateBound) {
            Client slow(server.Port());
            const auto first = Clock::now();
            for (std::uint8_t byte : frame) {
                slow.Send({byte});
                if (slow.Closed(400)) {
                    droppedAfterMs.push_back(Ms(Clock::now() - first));
                    break;
                }
            }
        }
    });
    GoodClient good;
    good.Run(server.Port(), start + kAttack);
    attacker.join();

    EXPECT_EQ(good.unanswered, 0);
    EXPECT_GT(good.answered, 10);
    EXPECT_LT(good.longestWait, kGoodClientBound);
    std::printf("slow sender: good client answered %d times, longest wait %.1f ms\n", good.answered,
                Ms(good.longestWait));
    ASSERT_FALSE(droppedAfterMs.empty()) << "the slow sender was never dropped";
    for (double ms : droppedAfterMs) {
        EXPECT_GE(ms, 900) << "dropped before its frame's deadline (1 s)";
        EXPECT_LE(ms, 1000 + 400 + Ms(kLateBound)) << "dropped well after its frame's deadline";
    }
    std::printf("slow sender: dropped %zu times, %.0f ms after its first byte (deadline 1000 ms)\n",
                droppedAfterMs.size(), droppedAfterMs.front());
    ExpectSafeStateOnTime(server, good.lastSent, good.lastAnswered, "slow sender");
}

TEST(ModbusAttacks, NonReaderDelaysNoOneAndIsDroppedOnceItsRepliesBackUp) {
    ServerOptions options = BoardZeroOptions();
    options.commTimeout = kCommTimeout;
    RunningServer server(options);
    RelayFiveOn(server.Port());
    const auto start = Clock::now();

    // Requests as fast as the connection takes them, never a reply read;
    // then the connection is held open, full, until the test ends.
    std::optional<Clock::time_point> reset;
    std::uint64_t sentBytes = 0;
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    std::thread attacker([&] {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return;
        Bytes burst;
        for (int i = 0; i < 100; ++i) {
            const Bytes frame = Frame(1, "03 0000 0005");
            burst.insert(burst.end(), frame.begin(), frame.end());
        }
        while (Clock::now() < start + kAttack) {
            const ssize_t sent = send(socket, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                sentBytes += static_cast<std::uint64_t>(sent);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                std::this_thread::sleep_for(milliseconds(5));
            } else {
                reset = Clock::now();   // the server dropped it
                return;
            }
        }
    });
    GoodClient good;
    good.Run(server.Port(), start + kAttack);
    attacker.join();
    std::this_thread::sleep_for(kCommTimeoutTime + kLateBound);

    EXPECT_EQ(good.unanswered, 0);
    EXPECT_GT(good.answered, 10);
    EXPECT_LT(good.longestWait, kGoodClientBound);
    std::printf("non-reader: good client answered %d times, longest wait %.1f ms\n", good.answered,
                Ms(good.longestWait));
    const auto dropped = server.Logged("replies not taken");
    ASSERT_TRUE(dropped) << "the non-reader was never dropped (" << sentBytes << " bytes sent)";
    std::printf("non-reader: dropped %.0f ms after it began, having sent %llu bytes of requests\n",
                Ms(*dropped - start), static_cast<unsigned long long>(sentBytes));
    // The non-reader's requests count as requests until it is dropped.
    const auto lastAnswered = std::max(good.lastAnswered, *dropped);
    ExpectSafeStateOnTime(server, good.lastSent, lastAnswered, "non-reader");
    close(socket);
}

}  // namespace
}  // namespace orvel::modbus::test
