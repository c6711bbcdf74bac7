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

struct Job {
    bool holdsProgram = false;
};

struct Process {
    std::string folder;                      // Windows path, for the files it holds
};

struct InstallerState {
    host::ScriptedProgram program;
    bool jobObjects = true;
    bool assignmentFails = false;
    std::vector<host::ProgramStart> starts;
    std::vector<std::string> events;
    std::string console;
    uint32_t lastError = 0;
    uint32_t random = 0x1234;
    int liveJobs = 0;
};

InstallerState& State() {
    static InstallerState state;
    return state;
}

std::string Utf8Of(const uint16_t* wide) {
    std::u16string units;
    for (; wide != nullptr && *wide != 0; ++wide) units.push_back(static_cast<char16_t>(*wide));
    return host::detail::NarrowOf(units, CP_UTF8);
}

void Hold(const std::string& folder, const std::vector<std::string>& files, bool held) {
    for (const std::string& file : files) host::HoldOpenForWriting(folder + "\\" + file, held);
}

// The scripted program starts: it writes its files and takes hold of the ones it keeps open.
ProcessHandle Start(const uint16_t* application, const uint16_t* commandLine, const uint16_t* folder,
                    bool elevated, JobHandle job, bool* inJob) {
    InstallerState& s = State();
    if (s.program.startError != 0) {
        s.lastError = s.program.startError;
        return nullptr;
    }
    *inJob = job != nullptr && !s.assignmentFails;
    if (*inJob) reinterpret_cast<Job*>(job)->holdsProgram = true;
    auto* process = new Process{Utf8Of(folder)};
    s.starts.push_back({Utf8Of(application), Utf8Of(commandLine), process->folder, elevated, *inJob});
    s.events.push_back("start");
    for (const std::string& file : s.program.writes) host::WriteFile(process->folder + "\\" + file, file);
    Hold(process->folder, s.program.heldUntilJobEnds, true);
    Hold(process->folder, s.program.heldForGood, true);
    return reinterpret_cast<ProcessHandle>(process);
}

}  // namespace

namespace host {
namespace detail {

void ResetInstaller() { State() = InstallerState{}; }
void SetLastError(uint32_t error) { State().lastError = error; }

}  // namespace detail

void SetProgram(const ScriptedProgram& program) { State().program = program; }
void SetJobObjects(bool available) { State().jobObjects = available; }
void SetJobAssignmentFails(bool fails) { State().assignmentFails = fails; }
const std::vector<ProgramStart>& ProgramStarts() { return State().starts; }
const std::vector<std::string>& ProcessEvents() { return State().events; }
const std::string& ConsoleOutput() { return State().console; }

}  // namespace host

uint32_t OsGetTempPathUtf8(char* buffer, uint32_t size) {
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
    if (path.size() + 1 > size) return 0;
    memcpy(buffer, path.c_str(), path.size() + 1);
    return static_cast<uint32_t>(path.size());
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
    State().liveJobs++;
    return reinterpret_cast<JobHandle>(new Job);
}

ProcessHandle OsCreateProcessInJob(const uint16_t* application, uint16_t* commandLine, const uint16_t* folder,
                                   JobHandle job, bool* inJob) {
    return Start(application, commandLine, folder, false, job, inJob);
}

// Elevated, the program is already running when it is assigned (OsAssignProcessToJob).
ProcessHandle OsShellExecuteRunas(void* entry, const uint16_t* file, const uint16_t* parameters,
                                  const uint16_t* folder) {
    if (entry == nullptr) {
        State().lastError = ERROR_PROC_NOT_FOUND;
        return nullptr;
    }
    bool inJob = false;
    return Start(file, parameters, folder, true, nullptr, &inJob);
}

bool OsAssignProcessToJob(JobHandle job, ProcessHandle) {
    if (job == nullptr || State().assignmentFails) return false;
    reinterpret_cast<Job*>(job)->holdsProgram = true;
    if (!State().starts.empty()) State().starts.back().inJob = true;
    return true;
}

// The program and every child it started have ended: what they held until then is free.
bool OsWaitForJobEmpty(JobHandle job) {
    InstallerState& s = State();
    if (!reinterpret_cast<Job*>(job)->holdsProgram) return false;
    s.events.push_back("job empty");
    if (!s.starts.empty()) Hold(s.starts.back().folder, s.program.heldUntilJobEnds, false);
    return true;
}

// Waiting for the program alone: a child that holds files may still run.
void OsWaitForProcess(ProcessHandle) { State().events.push_back("process waited"); }

uint32_t OsGetExitCodeProcess(ProcessHandle) { return State().program.exitCode; }
void OsCloseProcess(ProcessHandle process) { delete reinterpret_cast<Process*>(process); }

void OsCloseJob(JobHandle job) {
    State().liveJobs--;
    delete reinterpret_cast<Job*>(job);
}

void OsWriteConsoleLine(const char* text) {
    State().console += text;
    State().console += "\n";
}
