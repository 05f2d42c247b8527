// The console as the panel uses it: keys one at a time without echo, the
// alternate screen, plain VT sequences (Linux terminals, the Windows 10
// console). Whatever ends the panel, the terminal is given back as it was:
// the destructor restores it, and Ctrl-C (or a hang-up or termination)
// only raises a flag that the panel's loop sees.
#pragma once

#include <optional>
#include <string>

namespace orvel::cli {

bool StdinIsTerminal();

enum class Key { Up, Down, Left, Right, Enter, Escape, Backspace, Char };

struct KeyPress {
    Key key = Key::Char;
    char ch = 0;   // Key::Char
};

class Terminal {
public:
    Terminal();    // throws tools::UsageError when standard input or output is not a terminal
    ~Terminal();
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Waits at most `timeoutMs` for a key; nothing when the time is up or
    // the panel was interrupted.
    std::optional<KeyPress> ReadKey(int timeoutMs);
    void Write(const std::string& text);
    // Ctrl-C (or a hang-up, or termination) arrived.
    static bool Interrupted();

private:
    struct Saved;
    Saved* saved_;
};

}  // namespace orvel::cli
