/*
 * Puts a POSIX terminal into raw, non-echoing input on the alternate screen, catches the signals
 * that would end or suspend the panel, and turns bytes from standard input into KeyPress values.
 * The constructor saves the terminal mode and the previous signal actions in Saved, and the
 * destructor puts the screen, then the mode, then the actions back. Bytes not yet turned into keys
 * wait in Saved::pending between ReadKey calls. The signal handler only sets a flag, which ReadKey
 * and Interrupted read.
 */
#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "numbers.h"

namespace orvel::cli {
namespace {

// Written from a signal handler, so it is a sig_atomic_t; ReadKey also sets it when it reads a raw
// Ctrl-C byte.
volatile sig_atomic_t interrupted = 0;
void OnSignal(int) { interrupted = 1; }

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";   // alternate screen, cursor hidden
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";          // attributes, cursor, main screen

}  // namespace

struct Terminal::Saved {
    termios mode;
    struct sigaction signals[4];
    std::string pending;   // bytes read and not yet taken as keys
};
// Indexes match Saved::signals: the action saved for kSignals[i] is put back from signals[i] by
// the destructor.
constexpr int kSignals[4] = {SIGINT, SIGTERM, SIGHUP, SIGTSTP};

bool StdinIsTerminal() { return isatty(STDIN_FILENO) != 0; }

Terminal::Terminal() : saved_(new Saved) {
    // tcgetattr also fills the mode the destructor restores, so it must succeed before anything is
    // changed.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || tcgetattr(STDIN_FILENO, &saved_->mode) != 0) {
        // A throwing constructor never runs the destructor, so Saved is freed here.
        delete saved_;
        throw tools::UsageError("panel needs a terminal on standard input and output");
    }
    // Cleared so that a flag left by an earlier Terminal does not end this panel at once.
    interrupted = 0;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 4; ++i) {
        // Suspending would leave the screen raw under the shell: ignored.
        struct sigaction chosen = action;
        if (kSignals[i] == SIGTSTP) chosen.sa_handler = SIG_IGN;
        sigaction(kSignals[i], &chosen, &saved_->signals[i]);
    }
    termios raw = saved_->mode;
    // Without ICANON, bytes arrive per key instead of per line; without ECHO, typed keys do not
    // print over the panel.
    raw.c_lflag &= ~tcflag_t(ICANON | ECHO);
    // IXON off lets Ctrl-S and Ctrl-Q reach the panel; ICRNL off leaves Enter as '\r', which
    // ReadKey accepts as well as '\n'.
    raw.c_iflag &= ~tcflag_t(IXON | ICRNL);
    // With VMIN and VTIME at zero, read returns at once with whatever is there; ReadKey does its
    // waiting in poll.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    // TCSAFLUSH drops any input typed before the switch.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw);
    Write(kEnter);
}

Terminal::~Terminal() {
    Write(kLeave);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_->mode);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &saved_->signals[i], nullptr);
    delete saved_;
}

bool Terminal::Interrupted() { return interrupted != 0; }

void Terminal::Write(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        // A write broken by a signal is retried; any other failure, or a write of zero bytes,
        // gives up on the rest.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += std::size_t(n);
    }
}

std::optional<KeyPress> Terminal::ReadKey(int timeoutMs) {
    // Keys typed quickly arrive together: one read, several keys.
    std::string& pending = saved_->pending;
    if (pending.empty()) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // poll returns 0 on timeout and -1 when a caught signal breaks the wait, so Ctrl-C ends
        // the wait early.
        if (interrupted || poll(&in, 1, timeoutMs) <= 0) return std::nullopt;
        char buf[64];
        const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) return std::nullopt;
        pending.assign(buf, std::size_t(n));
    }
    const char c = pending[0];
    std::size_t used = 1;
    std::optional<KeyPress> key;
    if (c == 0x1b) {
        key = KeyPress{Key::Escape};
        // An escape followed by '[' or 'O' and a third byte is read as one three-byte sequence,
        // e.g. "\x1b[A" gives Up. A lone escape, or one whose sequence has not fully arrived, is
        // Escape by itself.
        if (pending.size() >= 3 && (pending[1] == '[' || pending[1] == 'O')) {
            used = 3;
            switch (pending[2]) {
            case 'A': key = KeyPress{Key::Up}; break;
            case 'B': key = KeyPress{Key::Down}; break;
            case 'C': key = KeyPress{Key::Right}; break;
            case 'D': key = KeyPress{Key::Left}; break;
            // Other three-byte sequences are consumed and give no key.
            default: key.reset();   // a key the panel does not use
            }
        }
    } else if (c == 0x03) {   // Ctrl-C where the terminal does not signal it
        // No key is returned, but Interrupted now reports true, and the next ReadKey returns
        // nothing once pending is empty.
        interrupted = 1;
    } else if (c == '\r' || c == '\n') {
        key = KeyPress{Key::Enter};
    } else if (c == 0x7f || c == 0x08) {
        key = KeyPress{Key::Backspace};
    } else {
        key = KeyPress{Key::Char, c};
    }
    pending.erase(0, used);
    return key;
}

}  // namespace orvel::cli
