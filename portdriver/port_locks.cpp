#include "port_locks.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::ports {

PortLocks& PortLocks::operator=(PortLocks&& other) noexcept {
    if (this != &other) {
        Release();
        fds_ = std::move(other.fds_);
        other.fds_.clear();
    }
    return *this;
}

std::string PortLocks::File(const std::string& folder, std::uint32_t port) {
    char name[32];
    std::snprintf(name, sizeof name, "/port-%04X.lock", unsigned(port));
    return folder + name;
}

namespace {

// An existing lock file is opened for reading only, which is all flock
// needs: another user's file, a folder this program may not write (a
// service sees /run/lock read-only unless given it), or a sticky folder
// where the kernel refuses O_CREAT on a stranger's file
// (fs.protected_regular) all still lock. A missing one is made, open to
// every program that comes after, whatever the umask.
int OpenLockFile(const std::string& file) {
    for (int tries = 0; tries < 2; ++tries) {
        int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fchmod(fd, 0666);
            return fd;
        }
        if (errno != EEXIST) return fd;   // EEXIST: another program made it just now
    }
    return -1;
}

}  // namespace

bool PortLocks::Take(const std::string& folder, std::uint32_t first, std::uint32_t length, std::string& why) {
    Release();
    // Shared by root and by programs given the port right with setcap:
    // anyone may make a lock file here, as in /tmp. Its parents are made
    // too: /run/lock is missing where /run is a bare tmpfs.
    std::error_code ignored;
    if (std::filesystem::create_directories(folder, ignored)) chmod(folder.c_str(), 01777);
    for (std::uint32_t port = first; port < first + length; ++port) {
        const std::string file = File(folder, port);
        const int fd = OpenLockFile(file);
        if (fd < 0) {
            why = "cannot open the lock file " + file + ": " + std::strerror(errno);
            Release();
            return false;
        }
        fds_.push_back(fd);
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            why = errno == EWOULDBLOCK ? "another program holds port " + file.substr(folder.size() + 6, 4) +
                                             " (lock file " + file + ")"
                                       : "cannot lock " + file + ": " + std::strerror(errno);
            Release();
            return false;
        }
    }
    return true;
}

void PortLocks::Release() {
    for (int fd : fds_) close(fd);   // closing drops the flock
    fds_.clear();
}

}  // namespace orvel::ports
