// The driver's state on Linux and other POSIX systems. A named region is a
// POSIX shared-memory object ("/orvel-sim-NAME") holding a header (a robust,
// process-shared mutex and the state's size) and then the state. It stays
// while the machine runs, like a driver's own memory, until removed
// (/dev/shm/orvel-sim-NAME on Linux).
#include "state_region.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <stdexcept>
#include <thread>

namespace orvel::sim {
namespace {

struct Header {
    pthread_mutex_t mutex;
    std::atomic<std::uint32_t> ready;   // set once the mutex and the state are made
    std::uint64_t stateSize;
};
constexpr std::uint32_t kReady = 0x5253494D;   // any value a zeroed page does not hold

// The header rounded up, so the state after it is aligned for anything.
constexpr std::size_t kStateOffset = (sizeof(Header) + 63) / 64 * 64;

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

class PrivateRegion final : public StateRegion {
public:
    explicit PrivateRegion(std::size_t size) : memory_(new (std::align_val_t(64)) unsigned char[size]()) {}
    ~PrivateRegion() override { operator delete[](memory_, std::align_val_t(64)); }
    void* Memory() override { return memory_; }
    bool Shared() const override { return false; }
    void Lock() override { pthread_mutex_lock(&mutex_); }
    void Unlock() override { pthread_mutex_unlock(&mutex_); }

private:
    unsigned char* memory_;
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
};

class SharedRegion final : public StateRegion {
public:
    SharedRegion(void* mapping, std::size_t length) : mapping_(mapping), length_(length) {}
    ~SharedRegion() override { munmap(mapping_, length_); }
    void* Memory() override { return static_cast<unsigned char*>(mapping_) + kStateOffset; }
    bool Shared() const override { return true; }
    void Lock() override {
        // A process that died holding the lock leaves it to the next taker.
        if (pthread_mutex_lock(&header()->mutex) == EOWNERDEAD) pthread_mutex_consistent(&header()->mutex);
    }
    void Unlock() override { pthread_mutex_unlock(&header()->mutex); }

private:
    Header* header() { return static_cast<Header*>(mapping_); }
    void* mapping_;
    std::size_t length_;
};

void MakeMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

// A name of the shared-memory namespace: one leading slash, no other.
std::string ObjectName(const std::string& name) {
    std::string object = "/orvel-sim-" + name;
    for (std::size_t i = 1; i < object.size(); ++i)
        if (object[i] == '/') object[i] = '_';
    return object;
}

std::unique_ptr<StateRegion> OpenShared(const std::string& name, std::size_t size, bool& created) {
    const std::string object = ObjectName(name);
    const std::size_t length = kStateOffset + size;
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    created = fd >= 0;
    if (!created) {
        if (errno != EEXIST) throw SystemError("cannot make " + object);
        fd = shm_open(object.c_str(), O_RDWR, 0600);
        if (fd < 0) throw SystemError("cannot open " + object);
    } else if (ftruncate(fd, static_cast<off_t>(length)) != 0) {
        const auto error = SystemError("cannot size " + object);
        close(fd);
        shm_unlink(object.c_str());
        throw error;
    }
    // Another process may have made the object and not sized it yet.
    struct stat st {};
    for (int tries = 0; fstat(fd, &st) == 0 && st.st_size == 0 && tries < 2000; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (static_cast<std::size_t>(st.st_size) != length) {
        close(fd);
        throw std::runtime_error(object + " has another size: made by another build of the simulated "
                                          "driver; remove it or choose another name");
    }
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (mapping == MAP_FAILED) throw SystemError("cannot map " + object);
    auto* header = static_cast<Header*>(mapping);
    if (created) {
        MakeMutex(&header->mutex);
        header->stateSize = size;
        header->ready.store(kReady, std::memory_order_release);
    } else {
        for (int tries = 0; header->ready.load(std::memory_order_acquire) != kReady && tries < 2000; ++tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (header->ready.load(std::memory_order_acquire) != kReady || header->stateSize != size) {
            munmap(mapping, length);
            throw std::runtime_error(object + " was never finished by the process that made it; remove it");
        }
    }
    return std::make_unique<SharedRegion>(mapping, length);
}

}  // namespace

std::unique_ptr<StateRegion> StateRegion::Open(const std::string& name, std::size_t size, bool& created) {
    if (name.empty()) {
        created = true;
        return std::make_unique<PrivateRegion>(size);
    }
    return OpenShared(name, size, created);
}

void StateRegion::Remove(const std::string& name) { shm_unlink(ObjectName(name).c_str()); }

std::uint32_t StateRegion::ProcessId() { return static_cast<std::uint32_t>(getpid()); }

bool StateRegion::ProcessAlive(std::uint32_t id) {
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace orvel::sim
