// panel: one board live in the terminal. The screen is drawn whole, at
// fixed places (80 columns, 23 lines), so that a test can read it.
#include <array>
#include <chrono>
#include <deque>
#include <memory>

#include "arguments.h"
#include "commands.h"
#include "relay_grid.h"
#include "sim_world.h"
#include "terminal.h"

namespace orvel::cli {
namespace {

// Samples kept per channel. At the default 200 ms interval, this spans eight seconds.
constexpr std::size_t kTrendLength = 40;
// The index is the top three bits of a 16-bit reading: 0x8000 >> 13 is 4, which gives '='.
constexpr char kTrendLevels[] = "_.-:=+*#";   // low to high, eight steps of the 16-bit range
// A simulated relay's stuck state as the panel last set it. The 's' key cycles Free, Closed, Open,
// then back to Free.
enum class Stick { Free, Closed, Open };

class LivePanel {
public:
    // Base() is dereferenced without a check: Panel calls RequireBase first, which throws when
    // there is no base.
    LivePanel(BoardSession& session, const PanelOptions& options)
        : board_(session.Board()), base_(session.Base()->base), interval_(options.intervalMs),
          sim_(SimWorld::Find()) {}

    // Draws once, then loops until interrupted. A key redraws at once, a due interval samples and
    // then redraws, and a wake with neither goes round again without drawing.
    int Run(Terminal& terminal) {
        Sample();
        Draw(terminal);
        auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
        while (!Terminal::Interrupted()) {
            const auto now = std::chrono::steady_clock::now();
            // Waits for a key no longer than the time left until the next sample, and not at all
            // when a sample is already due.
            const int wait = now >= next ? 0 : int(std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count());
            if (auto key = terminal.ReadKey(wait)) {
                if (!Handle(*key)) return kExitOk;
            } else if (std::chrono::steady_clock::now() >= next) {
                Sample();
                // The next deadline is timed from now rather than from the old one, so a slow
                // sample pushes later samples back instead of letting them bunch up.
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(interval_);
            } else {
                continue;
            }
            Draw(terminal);
        }
        return kExitInterrupted;
    }

private:
    void Sample() {
        // Each channel is selected and then digitized in turn. Its reading also goes onto its
        // trend, which drops the oldest value once it is longer than kTrendLength.
        read_ = RelayGroupsRead(board_);
        for (std::int32_t ch = 0; ch < ORVEL_DIGITIZER_CHANNEL_COUNT; ++ch) {
            DigitizerChanSet(board_, ch);
            channels_[ch] = Digitize(board_);
            auto& trend = trends_[ch];
            trend.push_back(channels_[ch]);
            if (trend.size() > kTrendLength) trend.pop_front();
        }
        for (std::int32_t c = 0; c < ORVEL_COUNTER_COUNT; ++c) counters_[c] = CounterGet(board_, c);
        status_ = StatusGet(board_);
    }

    // false: quit.
    bool Handle(const KeyPress& key) {
        // While a prompt is open, every key goes to the answer.
        if (!prompt_.empty()) return Edit(key), true;
        const char c = key.key == Key::Char ? key.ch : 0;
        // Moves wrap around the relays, and up and down move by a group of eight. With 48 relays,
        // up from relay 3 gives (3 + 48 - 8) % 48 = 43.
        if (key.key == Key::Left || c == 'h') cursor_ = (cursor_ + ORVEL_RELAY_COUNT - 1) % ORVEL_RELAY_COUNT;
        else if (key.key == Key::Right || c == 'l') cursor_ = (cursor_ + 1) % ORVEL_RELAY_COUNT;
        else if (key.key == Key::Up || c == 'k') cursor_ = (cursor_ + ORVEL_RELAY_COUNT - 8) % ORVEL_RELAY_COUNT;
        else if (key.key == Key::Down || c == 'j') cursor_ = (cursor_ + 8) % ORVEL_RELAY_COUNT;
        else if (c == ' ' || key.key == Key::Enter) Toggle();
        else if (c == 'o') Ask("output and value, as '1 0x8000': ");
        else if (c == 'c') Ask("reset counter (0 to 3): ");
        else if (c == 'e') Enables(!dacs_.value_or(false), watchdog_.value_or(false), "outputs");
        else if (c == 'w') Enables(dacs_.value_or(false), !watchdog_.value_or(false), "watchdog");
        else if (c == 'r') {
            WatchdogRefresh(board_);
            message_ = "watchdog refreshed";
        } else if (c == 's') StickNext();
        else if (c == 'q' || c == 'Q') return false;
        else return true;
        // After an action, the board is sampled again so that the redraw shows the board's answer.
        Sample();
        return true;
    }

    void Toggle() {
        const std::uint32_t group = cursor_ / 8;
        const std::uint8_t bit = std::uint8_t(1u << (cursor_ % 8));
        // The relay's previous state is what the panel commanded if it has switched this relay,
        // and otherwise what was last read.
        const bool was = (known_[group] & bit) ? (commanded_[group] & bit) : (read_[group] & bit);
        // The whole group is read back so that the other seven relays are written as they are now.
        const std::uint8_t now = std::uint8_t(RelayGroupGet(board_, group));
        // When that read failed, its value is not used and nothing is written.
        if (FaultFlagsGet(board_) & ORVEL_FAULT_PORT_ACCESS_FAILED) {
            message_ = Format("relay %u not switched: its group could not be read", cursor_);
            return;
        }
        RelayGroupSet(board_, group, was ? now & ~bit : now | bit);
        // known_ marks the relays switched from this panel. Draw flags those whose read state
        // differs from commanded_.
        known_[group] |= bit;
        commanded_[group] = std::uint8_t(was ? commanded_[group] & ~bit : commanded_[group] | bit);
        message_ = Format("relay %u switched %s", cursor_, was ? "off" : "on");
    }

    // The control port takes both enables in one write: the panel writes
    // the pair as it last set them (off until it sets them).
    void Enables(bool dacs, bool watchdog, const char* which) {
        // Each call changes just one of the pair, so only that one's setter is called. If dacs
        // differs from its last set value, the outputs changed; otherwise the watchdog did.
        if (dacs != dacs_.value_or(false)) DacsEnableSet(board_, dacs);
        else WatchdogEnableSet(board_, watchdog);
        dacs_ = dacs;
        watchdog_ = watchdog;
        // which[0] == 'o' tells "outputs" from "watchdog".
        message_ = Format("%s %s", which, (which[0] == 'o' ? dacs : watchdog) ? "enabled" : "disabled");
    }

    void StickNext() {
        if (!sim_) {
            message_ = "sticking a relay needs the simulated board";
            return;
        }
        Stick& s = stuck_[cursor_];
        // Free becomes Closed, Closed becomes Open, and Open becomes Free again, which unsticks
        // the relay.
        s = s == Stick::Free ? Stick::Closed : s == Stick::Closed ? Stick::Open : Stick::Free;
        if (s == Stick::Free) sim_->relayUnstick(base_, cursor_);
        else sim_->relayStick(base_, cursor_, s == Stick::Closed);
        message_ = Format("simulated relay %u %s", cursor_,
                          s == Stick::Free ? "free" : s == Stick::Closed ? "stuck closed" : "stuck open");
    }

    void Ask(const char* question) {
        prompt_ = question;
        answer_.clear();
    }

    void Edit(const KeyPress& key) {
        if (key.key == Key::Escape) prompt_.clear();
        else if (key.key == Key::Backspace && !answer_.empty()) answer_.pop_back();
        else if (key.key == Key::Char && answer_.size() < 20) answer_ += key.ch;
        else if (key.key == Key::Enter) {
            try {
                Answer();
            } catch (const tools::UsageError& e) {
                message_ = e.what();
            }
            prompt_.clear();
            Sample();
        }
    }

    void Answer() {
        // The two prompts are told apart by their first letter: "reset counter" starts with r, and
        // "output and value" starts with o.
        if (prompt_[0] == 'r') {
            const std::uint32_t c = tools::ParseInRange("counter", answer_, 0, ORVEL_COUNTER_COUNT - 1);
            CounterReset(board_, std::int32_t(c));
            message_ = Format("counter %u reset", c);
            return;
        }
        const auto space = answer_.find(' ');
        // Bad input throws UsageError, which Edit shows as the message; the prompt closes either
        // way.
        if (space == std::string::npos) throw tools::UsageError("give an output and a value, as '1 0x8000'");
        const std::uint32_t out = tools::ParseInRange("output", answer_.substr(0, space), 0, ORVEL_DAC_OUTPUT_COUNT - 1);
        // For example, "1 0x8000" sets output 1 to 0x8000. The value is limited to 16 bits.
        const std::uint32_t value = tools::ParseInRange("value", answer_.substr(space + 1), 0, 0xFFFF);
        DacOutputSet(board_, std::int32_t(out), std::int32_t(value));
        // Kept only for display. Outputs the panel has not set are shown as "------".
        outputs_[out] = value;
        message_ = Format("output %u set to 0x%04X", out, value);
    }

    static std::string OnOff(const std::optional<bool>& v) { return v ? (*v ? "on" : "off") : "?"; }

    void Draw(Terminal& terminal) const {
        // Cursor home, and each line ends with erase-to-end-of-line. The screen is overwritten in
        // place without clearing, so every line keeps its fixed position.
        std::string s = "\x1b[H";
        auto line = [&s](const std::string& text) { s += text + "\x1b[K\r\n"; };
        line(Format("orvel panel: board %d at 0x%X%s, every %u ms", board_, base_,
                    sim_ ? " (simulated)" : "", interval_));
        line(" relays      0   1   2   3   4   5   6   7     read");
        for (std::uint32_t g = 0; g < ORVEL_RELAY_GROUP_COUNT; ++g) {
            std::string row = Format(" group %u %2u ", g, g * 8);
            for (std::uint32_t bit = 0; bit < 8; ++bit) {
                const std::uint32_t r = g * 8 + bit;
                const bool closed = (read_[g] >> bit) & 1;
                // A relay counts as a mismatch only if the panel has switched it.
                const bool differs = ((known_[g] >> bit) & 1) && (((commanded_[g] ^ read_[g]) >> bit) & 1);
                // " #  ", "[#] ", " #! ", "[#]!": cursor brackets, then the mismatch mark.
                const bool here = r == cursor_;
                row += here ? '[' : ' ';
                row += closed ? '#' : '.';
                row += here ? ']' : differs ? '!' : ' ';
                // Each cell stays four characters wide. Under the cursor, the closing bracket
                // takes the mismatch column, so the '!' moves one column to the right.
                row += here && differs ? '!' : ' ';
            }
            line(row + Format("   0x%02X", read_[g]));
        }
        line(Format(" # closed  . open  ! not as commanded here   cursor: relay %u", cursor_));
        std::string outputs = " outputs  ";
        for (int n = 0; n < ORVEL_DAC_OUTPUT_COUNT; ++n)
            outputs += outputs_[n] ? Format(" %d: 0x%04X ", n, *outputs_[n]) : Format(" %d: ------ ", n);
        line(outputs + " enabled " + OnOff(dacs_));
        for (int ch = 0; ch < ORVEL_DIGITIZER_CHANNEL_COUNT; ++ch) {
            const std::int32_t v = channels_[ch];
            // Shows the reading in decimal and hex, or a time-out. Timed-out samples appear as '?'
            // in the trend.
            std::string row = v == ORVEL_DIGITIZE_TIMEOUT ? Format(" channel %d  time-out     ", ch)
                                                          : Format(" channel %d  %5d 0x%04X  ", ch, v, unsigned(v));
            for (std::int32_t t : trends_[ch])
                row += t == ORVEL_DIGITIZE_TIMEOUT ? '?' : kTrendLevels[(t >> 13) & 7];
            line(row);
        }
        line(Format(" counters   0: %-6d 1: %-6d 2: %-6d 3: %-6d", counters_[0], counters_[1], counters_[2],
                    counters_[3]));
        line(Format(" watchdog %s   status 0x%02X   faults %s", OnOff(watchdog_).c_str(), unsigned(status_),
                    FaultText(FaultFlagsGet(board_)).c_str()));
        line(" keys: arrows/hjkl move  space switch  o output  e outputs on/off  c reset counter");
        line(std::string("       w watchdog on/off  r refresh watchdog") + (sim_ ? "  s stick (simulation)" : "") +
             "  q quit");
        // The last line shows the open prompt with the answer typed so far, and otherwise the
        // latest message.
        s += prompt_.empty() ? " " + message_ + "\x1b[K" : " " + prompt_ + answer_ + "\x1b[K";
        terminal.Write(s);
    }

    std::int32_t board_;
    std::uint32_t base_;
    std::uint32_t interval_;
    const SimWorld* sim_;
    std::uint32_t cursor_ = 0;
    RelayGroups read_{}, commanded_{}, known_{};
    std::array<std::int32_t, ORVEL_DIGITIZER_CHANNEL_COUNT> channels_{};
    std::array<std::deque<std::int32_t>, ORVEL_DIGITIZER_CHANNEL_COUNT> trends_;
    std::array<std::int32_t, ORVEL_COUNTER_COUNT> counters_{};
    std::array<std::optional<std::uint32_t>, ORVEL_DAC_OUTPUT_COUNT> outputs_;
    std::array<Stick, ORVEL_RELAY_COUNT> stuck_{};
    std::optional<bool> dacs_, watchdog_;
    std::int32_t status_ = 0;
    std::string message_, prompt_, answer_;
};

}  // namespace

int Panel(BoardSession& session, const PanelOptions& options) {
    // The base is required before a terminal is opened, so a missing base is a usage error, and
    // LivePanel can rely on Base().
    session.RequireBase();
    Report report;
    report.json["command"] = "panel";
    session.Describe(report);
    auto terminal = std::make_unique<Terminal>();   // no terminal: refused before any port is touched
    // A board that cannot be placed ends the panel with the printed report. The terminal is
    // released before that report is printed.
    if (!session.Place(report)) {
        terminal.reset();
        return Print(report, false);
    }
    return LivePanel(session, options).Run(*terminal);
}

void AddPanel(CLI::App& app, CommandLine& line) {
    auto options = std::make_shared<PanelOptions>();
    auto* cmd = app.add_subcommand("panel", "live view of the board in the terminal");
    cmd->add_option("--interval", options->intervalMs, "milliseconds between refreshes (default 200)")
        ->type_name("MS")
        ->transform(InRange("--interval", 20, 10000));
    cmd->callback([&line, options] {
        // The callback runs after the whole line is parsed, so --json is known even when it is
        // typed after "panel".
        if (line.options.json) throw tools::UsageError("panel: --json does not apply to the live view");
        // The options are copied into the stored work when the callback runs.
        line.interactive = [o = *options](BoardSession& s) { return Panel(s, o); };
    });
}

}  // namespace orvel::cli
