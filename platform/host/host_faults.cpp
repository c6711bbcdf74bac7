// The armed faults of the simulated machine (host::InjectFault) and the one test every part
// makes against them before it lets a call succeed.
//
// A fault is kept with its target in the form the parts compare (a file's host path, a
// drive as "A:") and the count of matching calls (or bytes) that may still succeed. The
// parts ask at the point where a call would otherwise succeed, so calls that fail anyway
// are not counted.
#include "platform/host/host_machine.h"
#include "platform/host/host_internal.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <vector>

namespace {

struct ArmedFault {
    host::Fault fault;
    bool anyTarget;                         // armed without a target
    std::string key;                        // else the target as the parts name it
    long long left;                         // matching calls (Write: bytes) still allowed
    bool spent = false;                     // a once-fault that has failed its call
};

std::vector<ArmedFault>& Armed() {
    static std::vector<ArmedFault> armed;
    return armed;
}

// Drops the faults for which drop(fault) holds.
template <typename Drop>
void Disarm(Drop drop) {
    std::vector<ArmedFault>& armed = Armed();
    armed.erase(std::remove_if(armed.begin(), armed.end(), drop), armed.end());
}

bool HasTarget(host::FaultKind kind) {
    switch (kind) {
    case host::FaultKind::Read:
    case host::FaultKind::Write:
    case host::FaultKind::Open:
    case host::FaultKind::VolumeLabel: return true;
    default: return false;
    }
}

// The target of a fault as the parts name it: a drive letter upper-cased with its colon, a
// file's host path ("" for a path on no mapped drive or share: it then matches nothing).
std::string KeyOf(const host::Fault& fault) {
    if (fault.kind != host::FaultKind::VolumeLabel) return host::HostPath(fault.target);
    bool drive = fault.target.size() == 2 && isalpha((unsigned char)fault.target[0]) &&
                 fault.target[1] == ':';
    if (!drive) throw std::invalid_argument("a VolumeLabel fault names a drive as \"A:\"");
    return host::detail::DriveKey(fault.target[0]);
}

bool Matches(const ArmedFault& a, host::FaultKind kind, const std::string& target, uint32_t size) {
    if (a.fault.kind != kind) return false;
    if (!a.anyTarget && (a.key.empty() || a.key != target)) return false;
    return a.fault.size == 0 || a.fault.size == size;
}

}  // namespace

namespace host {
namespace detail {

void ResetFaults() { Armed().clear(); }

std::string DriveKey(char letter) { return std::string(1, char(toupper((unsigned char)letter))) + ":"; }

bool CallFails(FaultKind kind, const std::string& target, uint32_t size) {
    bool fails = false;
    for (ArmedFault& a : Armed()) {
        if (!Matches(a, kind, target, size)) continue;
        if (a.left > 0) {
            --a.left;
        } else {
            fails = true;
            a.spent = a.fault.once;
        }
    }
    Disarm([](const ArmedFault& a) { return a.spent; });
    return fails;
}

uint32_t WritableBytes(const std::string& target, uint32_t count) {
    uint32_t allowed = count;
    for (const ArmedFault& a : Armed()) {
        if (Matches(a, FaultKind::Write, target, 0) && a.left < (long long)allowed) {
            allowed = uint32_t(a.left);
        }
    }
    for (ArmedFault& a : Armed()) {
        if (!Matches(a, FaultKind::Write, target, 0)) continue;
        a.spent = a.fault.once && a.left < (long long)count;
        a.left -= allowed;
    }
    Disarm([](const ArmedFault& a) { return a.spent; });
    return allowed;
}

bool FaultFired(FaultKind kind, const std::string& target) {
    for (const ArmedFault& a : Armed()) {
        if (Matches(a, kind, target, 0) && a.left == 0) return true;
    }
    return false;
}

void ClearFaultOn(FaultKind kind, const std::string& target) {
    Disarm([&](const ArmedFault& a) { return a.fault.kind == kind && !a.anyTarget && a.key == target; });
}

}  // namespace detail

void InjectFault(const Fault& fault) {
    if (!fault.target.empty() && !HasTarget(fault.kind)) {
        throw std::invalid_argument("this kind of fault takes no target");
    }
    if (fault.after < 0) throw std::invalid_argument("a fault's `after` counts calls or bytes");
    ArmedFault a{fault, fault.target.empty(), std::string(), fault.after};
    if (!a.anyTarget) a.key = KeyOf(fault);
    for (ArmedFault& old : Armed()) {
        if (old.fault.kind == fault.kind && old.anyTarget == a.anyTarget && old.key == a.key &&
            old.fault.size == fault.size) {
            old = a;
            return;
        }
    }
    Armed().push_back(a);
}

void ClearFault(FaultKind kind) {
    Disarm([kind](const ArmedFault& a) { return a.fault.kind == kind; });
}

}  // namespace host
