// runprobe.exe: the program that installer-mode tests pack and have the self-extractor run.
//
//   runprobe.exe REPORT MARKER [ARGS...]
//       writes REPORT (UTF-8 lines: its own folder, its current folder, "data=" and the content
//       of data\d.txt beside it or "data=missing", and its whole command line), copies itself to
//       runprobe-child.exe beside it, starts that copy as "child MARKER" (which outlives it by
//       about 2 s and then writes MARKER), and exits with code 7.
//   runprobe.exe child MARKER
//       waits 2 s, writes "done" into MARKER, exits 0.
//
// The copy runs from the self-extractor's folder, so that folder cannot be removed while it
// runs, and MARKER appears only after the first process has ended: a self-extractor that waits
// for the first process alone ends, or cleans up, too early.
#include <windows.h>

static void WriteUtf8(HANDLE file, const wchar_t* text) {
    char bytes[8192];
    int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    DWORD written;
    if (length > 1) WriteFile(file, bytes, length - 1, &written, NULL);
    WriteFile(file, "\r\n", 2, &written, NULL);
}

static void WriteMarker(const wchar_t* path) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    DWORD written;
    WriteFile(file, "done", 4, &written, NULL);
    CloseHandle(file);
}

int wmain_like(int argc, wchar_t** argv) {
    if (argc == 3 && lstrcmpW(argv[1], L"child") == 0) {
        Sleep(2000);
        WriteMarker(argv[2]);
        return 0;
    }
    if (argc < 3) return 2;
    wchar_t self[MAX_PATH], folder[MAX_PATH], current[MAX_PATH], data[MAX_PATH + 16], child[MAX_PATH + 32];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    lstrcpyW(folder, self);
    *wcsrchr(folder, L'\\') = 0;
    GetCurrentDirectoryW(MAX_PATH, current);

    HANDLE report = CreateFileW(argv[1], GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (report == INVALID_HANDLE_VALUE) return 3;
    WriteUtf8(report, folder);
    WriteUtf8(report, current);
    wsprintfW(data, L"%s\\data\\d.txt", folder);
    HANDLE dataFile = CreateFileW(data, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (dataFile == INVALID_HANDLE_VALUE) {
        WriteUtf8(report, L"data=missing");
    } else {
        char bytes[64] = {0};
        DWORD got = 0;
        ReadFile(dataFile, bytes, sizeof bytes - 1, &got, NULL);
        CloseHandle(dataFile);
        DWORD written;
        WriteFile(report, "data=", 5, &written, NULL);
        WriteFile(report, bytes, got, &written, NULL);
        WriteFile(report, "\r\n", 2, &written, NULL);
    }
    WriteUtf8(report, GetCommandLineW());
    CloseHandle(report);

    wsprintfW(child, L"%s\\runprobe-child.exe", folder);
    if (!CopyFileW(self, child, FALSE)) return 4;
    wchar_t line[2 * MAX_PATH + 64];
    wsprintfW(line, L"\"%s\" child \"%s\"", child, argv[2]);
    STARTUPINFOW startup = {sizeof startup};
    PROCESS_INFORMATION started;
    if (!CreateProcessW(child, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &started)) return 5;
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return 7;
}

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    return wmain_like(argc, argv);
}
