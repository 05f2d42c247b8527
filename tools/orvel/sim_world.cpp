/*
 * Looks up the simulated board's control functions at run time: on Windows in the loaded
 * orvel_simdriver.dll, elsewhere by a global symbol search. Find binds all five functions on its
 * first call and returns null unless each one is found and the host driver, when it reports a
 * kind, says "sim".
 */
#include "sim_world.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvel::cli {
namespace {

void* Lookup(const char* name) {
#if defined(_WIN32)
    HMODULE sim = GetModuleHandleA("orvel_simdriver.dll");
    return sim ? reinterpret_cast<void*>(GetProcAddress(sim, name)) : nullptr;
#else
    return dlsym(RTLD_DEFAULT, name);
#endif
}

template <typename F>
bool Bind(F& function, const char* name) {
    function = reinterpret_cast<F>(Lookup(name));
    return function != nullptr;
}

}  // namespace

const char* SimWorld::HostDriverKind() {
    using Kind = const char* (*)();
    const auto kind = reinterpret_cast<Kind>(Lookup("orvel_host_driver_kind"));
    // When the kind function is not exported this returns null, and Find does not treat that as
    // ruling out a simulation.
    return kind ? kind() : nullptr;
}

const SimWorld* SimWorld::Find() {
    static const SimWorld* found = [] {
        static SimWorld world;
        const char* kind = HostDriverKind();
        if (kind && std::strcmp(kind, "sim") != 0) return static_cast<SimWorld*>(nullptr);
        const bool all = Bind(world.relayStick, "orvel_sim_relay_stick") &&
                         Bind(world.relayUnstick, "orvel_sim_relay_unstick") &&
                         Bind(world.inputSet, "orvel_sim_input_set") &&
                         Bind(world.counterAdvance, "orvel_sim_counter_advance") &&
                         Bind(world.busyReadsSet, "orvel_sim_busy_reads_set");
        // If any symbol is missing the result is null, and because found is a function static,
        // later calls return that same null without looking again.
        return all ? &world : nullptr;
    }();
    return found;
}

}  // namespace orvel::cli
