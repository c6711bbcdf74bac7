// Installer mode over Win32: a program started in a job object whose notifications arrive
// through a completion port and waited for until the job is empty, the last error, pauses, the
// system's random numbers and the standard error handle. The job calls (Windows 2000 and later)
// are found at run time in kernel32, so that the program still starts on systems without
// them. State: those calls and the port of the one job a run makes. The job, its port and the
// program's handles live as long as the process, which ends soon after the program.
#include "platform/win32/win32_backend.h"

#include <shellapi.h>
#include <string.h>

uint32_t OsGetLastError() {
    return GetLastError();
}

// The running process is never signalled: waiting for it is a pause, through the wait call
// that waiting for the program needs anyway. (HANDLE)-1 is the pseudo handle GetCurrentProcess
// gives.
void OsSleep(uint32_t milliseconds) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(-1), milliseconds);
}

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

uint32_t OsRandom32() {
    uint32_t value = GetTickCount();  // what stays when the generator fails
    SystemFunction036(&value, sizeof value);
    return value;
}

// ---- job objects, found at run time --------------------------------------------------------

FARPROC FindKernelCall(const char* name) {
    return GetProcAddress(LoadLibraryA("kernel32"), name);
}

typedef HANDLE(WINAPI* CreateJobObjectWCall)(LPSECURITY_ATTRIBUTES, LPCWSTR);
typedef BOOL(WINAPI* SetInformationJobObjectCall)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD);
typedef BOOL(WINAPI* AssignProcessToJobObjectCall)(HANDLE, HANDLE);
typedef HANDLE(WINAPI* CreateIoCompletionPortCall)(HANDLE, HANDLE, ULONG_PTR, DWORD);
typedef BOOL(WINAPI* GetQueuedCompletionStatusCall)(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD);
typedef BOOL(WINAPI* CreateProcessWCall)(LPCWSTR, LPWSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL,
                                         DWORD, LPVOID, LPCWSTR, LPSTARTUPINFOW, LPPROCESS_INFORMATION);
typedef DWORD(WINAPI* ResumeThreadCall)(HANDLE);
typedef BOOL(WINAPI* GetExitCodeProcessCall)(HANDLE, LPDWORD);

// The job calls and the completion port's, none of which Windows 95 and NT 4 have as a job
// needs them, and the calls that start the program and read its exit code, which only a run
// with a job makes: found by name they cost less than imported. Their names one after
// another, in the order of JobCalls.
static const char JobCallNames[] =
    "CreateJobObjectW\0SetInformationJobObject\0AssignProcessToJobObject\0CreateIoCompletionPort\0"
    "GetQueuedCompletionStatus\0CreateProcessW\0ResumeThread\0GetExitCodeProcess";
static struct {
    CreateJobObjectWCall createJob;
    SetInformationJobObjectCall setInformation;
    AssignProcessToJobObjectCall assign;
    CreateIoCompletionPortCall createPort;
    GetQueuedCompletionStatusCall waitPort;
    CreateProcessWCall createProcess;
    ResumeThreadCall resumeThread;
    GetExitCodeProcessCall getExitCode;
} JobCalls;
static HANDLE JobPort;  // where the notifications of the job made arrive

JobHandle OsCreateJobWithPort() {
    FARPROC* call = reinterpret_cast<FARPROC*>(&JobCalls);
    for (const char* name = JobCallNames; call != reinterpret_cast<FARPROC*>(&JobCalls + 1);
         name += strlen(name) + 1) {
        if ((*call++ = FindKernelCall(name)) == nullptr) return nullptr;
    }
    HANDLE job = JobCalls.createJob(NULL, NULL);
    JobPort = JobCalls.createPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, JobPort};
    if (job == NULL || JobPort == NULL ||
        !JobCalls.setInformation(job, JobObjectAssociateCompletionPortInformation, &association,
                                 sizeof association)) {
        return nullptr;
    }
    return reinterpret_cast<JobHandle>(job);
}

bool OsRunInJob(JobHandle job, const uint16_t* program, uint16_t* commandLine, const uint16_t* arguments,
                const uint16_t* folder, void* runas, uint32_t* exitCode) {
    LPCWSTR file = reinterpret_cast<LPCWSTR>(program);
    LPCWSTR directory = reinterpret_cast<LPCWSTR>(folder);
    HANDLE process;
    HANDLE thread = NULL;
    if (runas != nullptr) {
        SHELLEXECUTEINFOW info;
        ZeroMemory(&info, sizeof info);
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = L"runas";
        info.lpFile = file;
        info.lpParameters = reinterpret_cast<LPCWSTR>(arguments);
        info.lpDirectory = directory;
        info.nShow = SW_SHOWNORMAL;
        typedef BOOL(WINAPI * ShellExecuteExWCall)(SHELLEXECUTEINFOW*);
        if (!reinterpret_cast<ShellExecuteExWCall>(runas)(&info)) return false;
        process = info.hProcess;
    } else {
        STARTUPINFOW startup;
        ZeroMemory(&startup, sizeof startup);
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started;
        if (!JobCalls.createProcess(file, reinterpret_cast<LPWSTR>(commandLine), NULL, NULL, FALSE,
                            CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, NULL, directory, &startup, &started)) {
            return false;
        }
        process = started.hProcess;
        thread = started.hThread;
    }
    // Started plainly, the program joins before its first instruction, so that every process
    // it starts is in the job too.
    bool inJob = JobCalls.assign(reinterpret_cast<HANDLE>(job), process) != FALSE;
    if (thread != NULL) JobCalls.resumeThread(thread);
    DWORD message;
    ULONG_PTR key;
    LPOVERLAPPED data;
    while (inJob && JobCalls.waitPort(JobPort, &message, &key, &data, INFINITE) &&
           message != JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
    }
    // Once the job is empty the program has ended and this returns at once; outside the job,
    // or when the port failed, it waits for the program alone.
    WaitForSingleObject(process, INFINITE);
    JobCalls.getExitCode(process, reinterpret_cast<DWORD*>(exitCode));
    return true;
}

// ---- the console ---------------------------------------------------------------------------

// Through _lwrite, which takes any file handle as its number; without a standard error
// handle the writes fail and nothing is written.
void OsWriteConsoleLine(const char* text) {
    // GetStdHandle, found by name: only this rare path needs it, and so it costs less.
    typedef HANDLE(WINAPI * GetStdHandleCall)(DWORD);
    GetStdHandleCall getStdHandle = reinterpret_cast<GetStdHandleCall>(reinterpret_cast<uintptr_t>(FindKernelCall("GetStdHandle")));
    HFILE file = static_cast<HFILE>(reinterpret_cast<intptr_t>(getStdHandle(STD_ERROR_HANDLE)));
    _lwrite(file, text, strlen(text));
    _lwrite(file, "\r\n", 2);
}
