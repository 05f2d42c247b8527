/*
 * Drives the x64 side of the channel: the first Call finds the helper executable, creates the
 * shared page and both events as inheritable, starts the helper with only those handles, and waits
 * for it to report ready. Every later Call writes the call and its arguments, posts a fresh
 * sequence number and waits until the helper echoes it. All state sits in file-scope statics under
 * one SRW lock. Any failure reports a reason, tears everything down and leaves the link Down, so
 * calls fail at once until Shutdown resets it to NotStarted and the next Call starts a new helper.
 */
#include "client.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

namespace orvel::bridge {
namespace {

// Starting a process under Wine can take several seconds on a cold prefix;
// the longest call the library makes (Digitize against a busy converter)
// takes milliseconds. Beyond these the helper counts as lost.
constexpr DWORD kStartLimitMs = 30000;
constexpr DWORD kCallLimitMs = 10000;
// After the quit request the helper gets this long to exit on its own before it is terminated.
constexpr DWORD kQuitLimitMs = 5000;

// Down is reached only through GoDown and holds until Shutdown: Call neither retries nor restarts
// a helper while it is set.
enum class Link { NotStarted, Up, Down };

SRWLOCK lock = SRWLOCK_INIT;
Link link = Link::NotStarted;
HANDLE mapping = nullptr;
Channel* channel = nullptr;
HANDLE requestEvent = nullptr;
HANDLE replyEvent = nullptr;
HANDLE helper = nullptr;  // the helper's process
// Each request takes the next number, the quit request included; a reply counts only when replySeq
// equals the number just posted.
std::uint32_t lastSeq = 0;
std::uint64_t calls = 0;
// The client's own signals and sleeps, as counted by Post and Await, reported by CurrentStats.
SyscallCount syscalls;

// Looks up the module by an address inside it, so it finds the DLL rather than the host
// executable; the reference count is not raised, so nothing needs freeing.
HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

// Why the bridge is down: to the debugger always, and one line on standard
// error when ORVEL_BRIDGE_TRACE=1.
void Report(const std::string& reason) {
    const std::string line = "orvel x64: " + reason + "; every board reads as without a driver\n";
    OutputDebugStringA(line.c_str());
    const char* trace = std::getenv("ORVEL_BRIDGE_TRACE");
    if (trace && std::strcmp(trace, "1") == 0) {
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }
}

// The first call's count includes the terminating null, so the string is sized n - 1; a failed
// conversion (0) or an empty input (1) gives an empty string.
std::string Narrow(const std::wstring& text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The helper sits in the x86 folder beside this DLL, where an application
// or a Python wheel ships its own copies; failing that, in the 32-bit folder
// that mirrors this DLL's: the path without its last "x64" folder
// (bin\x64\orvel.dll: bin\orvel-bridge.exe; bin\x64\sim\orvel.dll:
// bin\sim\orvel-bridge.exe). The x86 folder comes first, so that a copy
// installed below some unrelated folder named x64 still finds its own.
std::wstring HelperPath() {
    // A truncated name makes GetModuleFileNameW return the full buffer size, so the buffer doubles
    // from MAX_PATH until the name fits with room to spare.
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(ThisModule(), path.data(), DWORD(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    const std::size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    const std::wstring beside = folder + L"\\x86\\orvel-bridge.exe";
    if (GetFileAttributesW(beside.c_str()) != INVALID_FILE_ATTRIBUTES) return beside;
    // Walks the folder's components from the end. For C:\app\bin\x64\sim, "sim" does not match,
    // "x64" does, rest is \sim, and the result is C:\app\bin\sim\orvel-bridge.exe.
    std::size_t end = folder.size();
    while (end > 0) {
        const std::size_t start = folder.find_last_of(L"\\/", end - 1);
        const std::size_t from = start == std::wstring::npos ? 0 : start + 1;
        if (end - from == 3 && _wcsnicmp(folder.c_str() + from, L"x64", 3) == 0) {
            const std::wstring rest = folder.substr(end);
            return folder.substr(0, from ? from - 1 : 0) + rest + L"\\orvel-bridge.exe";
        }
        if (start == std::wstring::npos) break;
        end = start;
    }
    // With no x64 component, the x86 path is returned anyway, and Start then reports it as
    // missing.
    return beside;
}

// The view is unmapped before the mapping handle closes, and every handle is reset to null so that
// a later Start begins from nothing.
void CloseAll() {
    if (channel) UnmapViewOfFile(channel);
    for (HANDLE* h : {&mapping, &requestEvent, &replyEvent, &helper})
        if (*h) CloseHandle(*h), *h = nullptr;
    channel = nullptr;
}

void GoDown(const std::string& reason) {
    Report(reason);
    // A wait of 0 that times out means the helper is still running; it is terminated so that it
    // does not outlive the link.
    if (helper && WaitForSingleObject(helper, 0) == WAIT_TIMEOUT) TerminateProcess(helper, 1);
    CloseAll();
    link = Link::Down;
}

std::string ExitText() {
    DWORD code = 0;
    GetExitCodeProcess(helper, &code);
    char text[64];
    std::snprintf(text, sizeof text, "orvel-bridge.exe ended (exit code %lu)", static_cast<unsigned long>(code));
    return text;
}

// Narrows the handle to the 32-bit form the channel fields hold.
std::uint32_t Value(HANDLE h) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h)); }

// Starts the helper with only the channel's handles inherited, and waits
// until it has loaded the 32-bit library (or said why it could not).
bool Start() {
    const std::wstring path = HelperPath();
    if (path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        GoDown("no helper at " + Narrow(path));
        return false;
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &inherit, PAGE_READWRITE, 0, sizeof(Channel), nullptr);
    channel = mapping ? static_cast<Channel*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Channel)))
                      : nullptr;
    requestEvent = CreateEventW(&inherit, FALSE, FALSE, nullptr);
    replyEvent = CreateEventW(&inherit, FALSE, FALSE, nullptr);
    HANDLE self = nullptr;
    // An inheritable SYNCHRONIZE handle to this process, which lets the helper notice when the
    // DLL's process ends; the helper keeps its own copy, so this one is closed after
    // CreateProcessW.
    DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE, TRUE, 0);
    if (!channel || !requestEvent || !replyEvent || !self) {
        if (self) CloseHandle(self);
        GoDown("cannot make the channel: Windows error " + std::to_string(GetLastError()));
        return false;
    }
    channel->magic = kChannelMagic;
    channel->version = kChannelVersion;
    channel->requestEvent = Value(requestEvent);
    channel->replyEvent = Value(replyEvent);
    channel->parentProcess = Value(self);

    // Only the mapping's handle travels on the command line; the helper reads the other handle
    // values from the page.
    std::wstring line = L"\"" + path + L"\" " + std::to_wstring(Value(mapping));
    HANDLE handles[] = {mapping, requestEvent, replyEvent, self};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::string attributes(size, '\0');
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    DWORD flags = CREATE_NO_WINDOW;
    // If the attribute list cannot be built, the process starts without a handle list, inheriting
    // through plain inheritance alone.
    if (size && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles, sizeof handles, nullptr,
                                  nullptr)) {
        startup.lpAttributeList = list;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                                        &startup.StartupInfo, &process);
    // Read straight away, before the cleanup calls below can overwrite the last error.
    const DWORD error = GetLastError();
    if (startup.lpAttributeList) DeleteProcThreadAttributeList(list);
    CloseHandle(self);
    // Other programs this process starts must not inherit the channel.
    for (HANDLE h : {mapping, requestEvent, replyEvent}) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
    if (!started) {
        GoDown("cannot start " + Narrow(path) + ": Windows error " + std::to_string(error));
        return false;
    }
    CloseHandle(process.hThread);
    helper = process.hProcess;

    // Await returns Posted once the predicate holds; Watched is treated as the helper having
    // ended, and anything else as the limit having passed.
    auto ready = [] { return channel->helperState.load() != HelperStarting; };
    const Awaited awaited = Await(ready, channel->clientWaiting, replyEvent, helper, kStartLimitMs, syscalls);
    if (awaited != Awaited::Posted) {
        GoDown(awaited == Awaited::Watched ? ExitText() + " while starting"
                                           : "orvel-bridge.exe did not start within 30 s");
        return false;
    }
    if (channel->helperState.load() != HelperReady) {
        // The helper writes the reason, so the last byte is forced to null before the text is
        // read.
        channel->reason[sizeof channel->reason - 1] = '\0';
        GoDown(std::string("orvel-bridge.exe: ") + channel->reason);
        return false;
    }
    link = Link::Up;
    return true;
}

// One round trip; the lock is held.
bool RoundTrip(std::int32_t call, const std::uint32_t* args, int argCount, std::uint64_t& result, TextOut text) {
    channel->call = call;
    // Slots past argCount are zeroed, so the helper never sees arguments left over from an earlier
    // call.
    for (int i = 0; i < kMaxArgs; ++i) channel->args[i] = i < argCount ? args[i] : 0;
    const std::uint32_t seq = ++lastSeq;
    ++calls;
    Post(channel->requestSeq, seq, channel->helperWaiting, requestEvent, syscalls);
    auto ready = [seq] { return channel->replySeq.load() == seq; };
    const Awaited awaited = Await(ready, channel->clientWaiting, replyEvent, helper, kCallLimitMs, syscalls);
    if (awaited != Awaited::Posted) {
        GoDown(awaited == Awaited::Watched ? ExitText() : "orvel-bridge.exe gave no answer within 10 s");
        return false;
    }
    // The two halves are joined into one value: high 1 and low 2 give 0x100000002.
    result = std::uint64_t(channel->resultHigh) << 32 | channel->resultLow;
    if (text.buffer && text.size) {
        // At most the caller's size is copied, and no terminating null is added here.
        const std::uint32_t n = channel->textLength < text.size ? channel->textLength : text.size;
        std::memcpy(text.buffer, channel->text, n);
    }
    return true;
}

}  // namespace

// Holding the lock keeps one call at a time on the page. Returns false, leaving result unchanged,
// when the helper cannot be started or a round trip fails.
bool Call(std::int32_t call, const std::uint32_t* args, int argCount, std::uint64_t& result, TextOut text) {
    AcquireSRWLockExclusive(&lock);
    bool made = false;
    if (link == Link::NotStarted) Start();
    if (link == Link::Up) made = RoundTrip(call, args, argCount, result, text);
    ReleaseSRWLockExclusive(&lock);
    return made;
}

void Shutdown(bool processExiting) {
    // When the process is exiting, the lock is neither taken nor released.
    if (!processExiting) AcquireSRWLockExclusive(&lock);
    if (link == Link::Up) {
        channel->call = kCallQuit;
        Post(channel->requestSeq, ++lastSeq, channel->helperWaiting, requestEvent, syscalls);
        // No reply is awaited for the quit request: only the helper process's own exit is waited
        // for.
        if (WaitForSingleObject(helper, kQuitLimitMs) != WAIT_OBJECT_0) TerminateProcess(helper, 1);
        CloseAll();
    }
    link = Link::NotStarted;
    if (!processExiting) ReleaseSRWLockExclusive(&lock);
}

Stats CurrentStats() {
    AcquireSRWLockExclusive(&lock);
    Stats stats;
    stats.calls = calls;
    stats.client = syscalls;
    // The helper's counters are read only while a page is mapped; otherwise they keep the Stats
    // defaults.
    if (channel) {
        stats.helper.signals = channel->helperSignals.load();
        stats.helper.sleeps = channel->helperSleeps.load();
    }
    ReleaseSRWLockExclusive(&lock);
    return stats;
}

}  // namespace orvel::bridge
