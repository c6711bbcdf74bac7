// Simulated installer-mode calls: the temporary folder (TMP, then TEMP, then the Windows
// folder's Temp), a random source the tests can follow, pauses that take no time, the last
// error, the console, and a scripted program started in a job whose notifications the
// simulation delivers when the test's script says the program and its children have ended.
#include "platform/host/host_internal.h"
#include "platform/host/host_machine.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

struct InstallerState {
    host::ScriptedProgram program;
    bool jobObjects = true;
    bool assignmentFails = false;
    std::vector<host::ProgramStart> starts;
    std::vector<std::string> events;
    std::string console;
    uint32_t lastError = 0;
    uint32_t random = 0x1234;
};

InstallerState& State() {
    static InstallerState state;
    return state;
}

// The one job a run makes: a distinct address.
char TheJob;

std::string Utf8Of(const uint16_t* wide) {
    std::u16string units;
    for (; wide != nullptr && *wide != 0; ++wide) units.push_back(static_cast<char16_t>(*wide));
    return host::detail::NarrowOf(units, CP_UTF8);
}

void Hold(const std::string& folder, const std::vector<std::string>& files, bool held) {
    for (const std::string& file : files) host::HoldOpenForWriting(folder + "\\" + file, held);
}

}  // namespace

namespace host {
namespace detail {

void ResetInstaller() { State() = InstallerState{}; }

}  // namespace detail

void SetProgram(const ScriptedProgram& program) { State().program = program; }
void SetJobObjects(bool available) { State().jobObjects = available; }
void SetJobAssignmentFails(bool fails) { State().assignmentFails = fails; }
const std::vector<ProgramStart>& ProgramStarts() { return State().starts; }
const std::vector<std::string>& ProcessEvents() { return State().events; }
const std::string& ConsoleOutput() { return State().console; }

}  // namespace host

uint32_t OsGetTempPathWide(uint32_t size, uint16_t* buffer) {
    char value[261];
    std::string path;
    if (OsGetEnvironmentVariable("TMP", value, sizeof value) - 1 < sizeof value - 1) {
        path = value;
    } else if (OsGetEnvironmentVariable("TEMP", value, sizeof value) - 1 < sizeof value - 1) {
        path = value;
    } else {
        OsGetWindowsDirectory(value, sizeof value);
        path = std::string(value) + "\\Temp";
    }
    if (path.back() != '\\') path += '\\';
    const std::u16string wide = host::detail::WideOf(path, CP_UTF8);
    if (wide.size() + 1 > size) return static_cast<uint32_t>(wide.size() + 1);  // the room it needs
    for (size_t i = 0; i <= wide.size(); ++i) buffer[i] = i < wide.size() ? wide[i] : 0;
    return static_cast<uint32_t>(wide.size());
}

uint32_t OsGetLastError() { return State().lastError; }
void OsSleep(uint32_t) { State().events.push_back("sleep"); }

// A fixed sequence, so that a test can make the first names exist already.
uint32_t OsRandom32() { return State().random++; }

JobHandle OsCreateJobWithPort() {
    if (!State().jobObjects) {
        State().lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    return reinterpret_cast<JobHandle>(&TheJob);
}

// The scripted program starts: it writes its files and takes hold of the ones it keeps open.
// In the job, the wait ends when it and every child it started have ended, which frees what
// they held until then; outside it, only the program is waited for, and a child that holds
// files may still run.
bool OsRunInJob(JobHandle job, const uint16_t* program, uint16_t* commandLine, const uint16_t* arguments,
                const uint16_t* folder, void* runas, uint32_t* exitCode) {
    InstallerState& s = State();
    if (s.program.startError != 0) {
        s.lastError = s.program.startError;
        return false;
    }
    const bool elevated = runas != nullptr;
    const bool inJob = job != nullptr && !s.assignmentFails;
    const std::string where = Utf8Of(folder);
    s.starts.push_back({Utf8Of(program), Utf8Of(elevated ? arguments : commandLine), where, elevated, inJob});
    s.events.push_back("start");
    for (const std::string& file : s.program.writes) host::WriteFile(where + "\\" + file, file);
    Hold(where, s.program.heldUntilJobEnds, true);
    Hold(where, s.program.heldForGood, true);
    if (inJob) {
        s.events.push_back("job empty");
        Hold(where, s.program.heldUntilJobEnds, false);
    } else {
        s.events.push_back("process waited");
    }
    *exitCode = s.program.exitCode;
    return true;
}

void OsWriteConsoleLine(const char* text) {
    State().console += text;
    State().console += "\n";
}
