/*
 * Gives the panel a Windows console: line input and echo off, VT sequences interpreted on output,
 * and keys read as console input records. The constructor saves both handles' modes in Saved and
 * installs a console control handler. The destructor writes the leave sequence, then restores both
 * modes and removes the handler. Ctrl-C and other console control events only set a flag, which
 * Interrupted and ReadKey read.
 */
#include "terminal.h"

#include <windows.h>

#include "numbers.h"

namespace orvel::cli {
namespace {

// Set from the console's control handler. Returning TRUE stops the default handling, which would
// end the process.
volatile LONG interrupted = 0;
BOOL WINAPI OnControl(DWORD) {
    interrupted = 1;
    return TRUE;
}

#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
// Defined here for SDK headers that lack the flag.
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif

constexpr char kEnter[] = "\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J";
constexpr char kLeave[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

}  // namespace

struct Terminal::Saved {
    HANDLE in, out;
    DWORD inMode, outMode;
};

// A console, not merely a character device (NUL counts as one for _isatty).
bool StdinIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
}

Terminal::Terminal() : saved_(new Saved) {
    saved_->in = GetStdHandle(STD_INPUT_HANDLE);
    saved_->out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (!GetConsoleMode(saved_->in, &saved_->inMode) || !GetConsoleMode(saved_->out, &saved_->outMode)) {
        delete saved_;
        throw tools::UsageError("panel needs a console on standard input and output");
    }
    // Cleared so that a flag left by an earlier Terminal does not end this panel at once.
    interrupted = 0;
    SetConsoleCtrlHandler(OnControl, TRUE);
    // Without line input, key events arrive as they are pressed; the other input flags stay as
    // saved.
    SetConsoleMode(saved_->in, saved_->inMode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
    // Must be set before kEnter is written, or its escape sequences would print as text.
    SetConsoleMode(saved_->out, saved_->outMode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    Write(kEnter);
}

Terminal::~Terminal() {
    Write(kLeave);
    SetConsoleMode(saved_->in, saved_->inMode);
    SetConsoleMode(saved_->out, saved_->outMode);
    SetConsoleCtrlHandler(OnControl, FALSE);
    delete saved_;
}

bool Terminal::Interrupted() { return interrupted != 0; }

void Terminal::Write(const std::string& text) {
    DWORD written = 0;
    WriteFile(saved_->out, text.data(), DWORD(text.size()), &written, nullptr);
}

std::optional<KeyPress> Terminal::ReadKey(int timeoutMs) {
    // The wait also ends for mouse, focus and key-up events, which the lines below turn into no
    // key. A timeout or a failed wait gives nothing.
    if (interrupted || WaitForSingleObject(saved_->in, DWORD(timeoutMs)) != WAIT_OBJECT_0) return std::nullopt;
    INPUT_RECORD record;
    DWORD read = 0;
    // One record per call, so each call yields at most one key.
    if (!ReadConsoleInputA(saved_->in, &record, 1, &read) || read == 0) return std::nullopt;
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return std::nullopt;
    // Virtual key codes are checked first, so Enter and Backspace never come back as Char even
    // though they carry a character.
    switch (record.Event.KeyEvent.wVirtualKeyCode) {
    case VK_UP: return KeyPress{Key::Up};
    case VK_DOWN: return KeyPress{Key::Down};
    case VK_LEFT: return KeyPress{Key::Left};
    case VK_RIGHT: return KeyPress{Key::Right};
    case VK_RETURN: return KeyPress{Key::Enter};
    case VK_ESCAPE: return KeyPress{Key::Escape};
    case VK_BACK: return KeyPress{Key::Backspace};
    }
    const char c = record.Event.KeyEvent.uChar.AsciiChar;
    // Keys with no character, such as Shift or the function keys, give nothing.
    if (c == 0) return std::nullopt;
    return KeyPress{Key::Char, c};
}

}  // namespace orvel::cli
