// Installer mode over Win32: folders searched and removed in UTF-8, the temporary folder,
// processes started in a job object whose notifications arrive through a completion port,
// and the standard error handle. The job calls (Windows 2000 and later) are found at run time
// in kernel32, which every process has loaded, so that the program still starts on systems
// without them; nothing is loaded by name. No state of its own.
#include "platform/win32/win32_backend.h"

#include <shellapi.h>
#include <string.h>

// ---- folders in UTF-8 ----------------------------------------------------------------------

static bool TakeFound(const WIN32_FIND_DATAW& data, OsFindDataUtf8* found) {
    found->attributes = data.dwFileAttributes;
    return WideCharToMultiByte(CP_UTF8, 0, data.cFileName, -1, found->fileName, sizeof found->fileName, NULL,
                               NULL) != 0;
}

// The folder's entries: folder + "\*", in the "\\?\" form that reaches names of any length.
FindHandle OsFindFirstInFolderUtf8(const char* folder, OsFindDataUtf8* found) {
    WCHAR wide[WIDE_PATH_UNITS + 2];
    WCHAR* pattern = const_cast<WCHAR*>(WidePath(folder, wide));
    if (pattern[0] == 0) return nullptr;
    WCHAR* end = pattern;
    while (*end != 0) end++;
    end[0] = '\\';
    end[1] = '*';
    end[2] = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern, &data);
    if (find == INVALID_HANDLE_VALUE) return nullptr;
    TakeFound(data, found);
    return reinterpret_cast<FindHandle>(find);
}

bool OsFindNextFileUtf8(FindHandle find, OsFindDataUtf8* found) {
    WIN32_FIND_DATAW data;
    return FindNextFileW(reinterpret_cast<HANDLE>(find), &data) && TakeFound(data, found);
}

void OsFindClose(FindHandle find) {
    FindClose(reinterpret_cast<HANDLE>(find));
}

bool OsRemoveDirectoryUtf8(const char* path) {
    WCHAR wide[WIDE_PATH_UNITS];
    return RemoveDirectoryW(WidePath(path, wide)) != FALSE;
}

uint32_t OsGetTempPathUtf8(char* buffer, uint32_t size) {
    WCHAR wide[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, wide);
    if (length == 0 || length > MAX_PATH) return 0;
    int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, -1, buffer, size, NULL, NULL);
    return bytes > 0 ? bytes - 1 : 0;  // the terminator not counted
}

uint32_t OsGetLastError() {
    return GetLastError();
}

void OsSleep(uint32_t milliseconds) {
    Sleep(milliseconds);
}

// RtlGenRandom, exported by advapi32 under this name.
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);

uint32_t OsRandom32() {
    uint32_t value = GetTickCount();  // what stays when the generator fails
    SystemFunction036(&value, sizeof value);
    return value;
}

// ---- job objects, found at run time --------------------------------------------------------

// The job calls and the completion port's, none of which Windows 95 and NT 4 have as a job
// needs them; looked up once per job and kept with it.
typedef HANDLE(WINAPI* CreateJobObjectWCall)(LPSECURITY_ATTRIBUTES, LPCWSTR);
typedef BOOL(WINAPI* SetInformationJobObjectCall)(HANDLE, JOBOBJECTINFOCLASS, LPVOID, DWORD);
typedef BOOL(WINAPI* AssignProcessToJobObjectCall)(HANDLE, HANDLE);
typedef HANDLE(WINAPI* CreateIoCompletionPortCall)(HANDLE, HANDLE, ULONG_PTR, DWORD);
typedef BOOL(WINAPI* GetQueuedCompletionStatusCall)(HANDLE, LPDWORD, PULONG_PTR, LPOVERLAPPED*, DWORD);

static const char* const JobCallNames[] = {"CreateJobObjectW", "SetInformationJobObject",
                                           "AssignProcessToJobObject", "CreateIoCompletionPort",
                                           "GetQueuedCompletionStatus"};

// A job travels as one handle: a block of the job, its port and the calls, in the order of
// JobCallNames.
struct JobWithPort {
    HANDLE job;
    HANDLE port;
    CreateJobObjectWCall createJob;
    SetInformationJobObjectCall setInformation;
    AssignProcessToJobObjectCall assign;
    CreateIoCompletionPortCall createPort;
    GetQueuedCompletionStatusCall waitPort;
};
static_assert(sizeof(JobWithPort) == (2 + sizeof JobCallNames / sizeof JobCallNames[0]) * sizeof(void*),
              "one entry for every call named");

JobHandle OsCreateJobWithPort() {
    JobWithPort* pair = static_cast<JobWithPort*>(LocalAlloc(LPTR, sizeof(JobWithPort)));
    if (pair == nullptr) return nullptr;
    HMODULE kernel = GetModuleHandleA("kernel32.dll");
    FARPROC* calls = reinterpret_cast<FARPROC*>(&pair->createJob);
    for (const char* name : JobCallNames) {
        *calls = GetProcAddress(kernel, name);
        // Missing: the last error is the look-up's, ERROR_PROC_NOT_FOUND.
        if (*calls++ == nullptr) {
            OsCloseJob(reinterpret_cast<JobHandle>(pair));
            return nullptr;
        }
    }
    pair->job = pair->createJob(NULL, NULL);
    pair->port = pair->createPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {pair->job, pair->port};
    if (pair->job == NULL || pair->port == NULL ||
        !pair->setInformation(pair->job, JobObjectAssociateCompletionPortInformation, &association,
                              sizeof association)) {
        OsCloseJob(reinterpret_cast<JobHandle>(pair));
        return nullptr;
    }
    return reinterpret_cast<JobHandle>(pair);
}

bool OsAssignProcessToJob(JobHandle job, ProcessHandle process) {
    JobWithPort* pair = reinterpret_cast<JobWithPort*>(job);
    return pair != nullptr && pair->assign(pair->job, reinterpret_cast<HANDLE>(process));
}

ProcessHandle OsCreateProcessInJob(const uint16_t* application, uint16_t* commandLine, const uint16_t* folder,
                                   JobHandle job, bool* inJob) {
    STARTUPINFOW startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started;
    if (!CreateProcessW(reinterpret_cast<LPCWSTR>(application), reinterpret_cast<LPWSTR>(commandLine), NULL, NULL,
                        FALSE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT, NULL,
                        reinterpret_cast<LPCWSTR>(folder), &startup, &started)) {
        return nullptr;
    }
    // Assigned before its first instruction, so that every process it starts is in the job.
    *inJob = OsAssignProcessToJob(job, reinterpret_cast<ProcessHandle>(started.hProcess));
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return reinterpret_cast<ProcessHandle>(started.hProcess);
}

ProcessHandle OsShellExecuteRunas(void* entry, const uint16_t* file, const uint16_t* parameters,
                                  const uint16_t* folder) {
    SHELLEXECUTEINFOW info;
    ZeroMemory(&info, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = L"runas";
    info.lpFile = reinterpret_cast<LPCWSTR>(file);
    info.lpParameters = reinterpret_cast<LPCWSTR>(parameters);
    info.lpDirectory = reinterpret_cast<LPCWSTR>(folder);
    info.nShow = SW_SHOWNORMAL;
    typedef BOOL(WINAPI * ShellExecuteExWCall)(SHELLEXECUTEINFOW*);
    if (entry == nullptr || !reinterpret_cast<ShellExecuteExWCall>(entry)(&info)) return nullptr;
    return reinterpret_cast<ProcessHandle>(info.hProcess);
}

bool OsWaitForJobEmpty(JobHandle job) {
    JobWithPort* pair = reinterpret_cast<JobWithPort*>(job);
    DWORD message;
    ULONG_PTR key;
    LPOVERLAPPED data;
    for (;;) {
        if (!pair->waitPort(pair->port, &message, &key, &data, INFINITE)) return false;
        if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) return true;
    }
}

void OsWaitForProcess(ProcessHandle process) {
    WaitForSingleObject(reinterpret_cast<HANDLE>(process), INFINITE);
}

uint32_t OsGetExitCodeProcess(ProcessHandle process) {
    DWORD code = 0;
    GetExitCodeProcess(reinterpret_cast<HANDLE>(process), &code);
    return code;
}

void OsCloseProcess(ProcessHandle process) {
    CloseHandle(reinterpret_cast<HANDLE>(process));
}

void OsCloseJob(JobHandle job) {
    JobWithPort* pair = reinterpret_cast<JobWithPort*>(job);
    if (pair->job != NULL) CloseHandle(pair->job);
    if (pair->port != NULL) CloseHandle(pair->port);
    LocalFree(pair);
}

// ---- the console ---------------------------------------------------------------------------

// Through _lwrite, which takes any file handle as its number.
void OsWriteConsoleLine(const char* text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error == NULL || error == INVALID_HANDLE_VALUE) return;
    HFILE file = static_cast<HFILE>(reinterpret_cast<intptr_t>(error));
    _lwrite(file, text, strlen(text));
    _lwrite(file, "\r\n", 2);
}
