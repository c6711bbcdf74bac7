// wdrive.exe <letter> <unix-dir> [removable|fixed|cdrom|remove]
// Test helper: (re)defines a Wine drive through Wine's mount manager, as Wine's own configuration
// tool does. Re-defining makes Wine read <unix-dir>/.windows-label and .windows-serial again; the
// mount manager otherwise keeps them for the lifetime of the wineserver session, so a test that
// "swaps disks" while the program waits must go through here.
// Built with i686-w64-mingw32-g++ -O2 -static -s as a console program; a test tool, not product.
#include <windows.h>
#include <winioctl.h>
#include <stdio.h>
#include <string.h>
#include <stdlib.h>

// Layout of Wine's ddk/mountmgr.h request (WINE_MOUNTMGR_EXTENSIONS).
struct wine_mountmgr_unix_drive {
    ULONG size, type, fs_type;
    DWORD serial;
    ULONGLONG unix_dev;
    WCHAR letter;
    USHORT mount_point_offset, device_offset, label_offset;
};
#define WINE_IOCTL_DEFINE_UNIX_DRIVE CTL_CODE('m', 32, METHOD_BUFFERED, FILE_READ_ACCESS | FILE_WRITE_ACCESS)

int main(int argc, char** argv) {
    if (argc < 3) { fprintf(stderr, "usage: wdrive X: /unix/dir [removable|fixed|cdrom|remove]\n"); return 2; }
    const char* kind = argc > 3 ? argv[3] : "removable";
    ULONG type = !strcmp(kind, "fixed") ? DRIVE_FIXED : !strcmp(kind, "cdrom") ? DRIVE_CDROM
               : !strcmp(kind, "remove") ? DRIVE_NO_ROOT_DIR : DRIVE_REMOVABLE;
    char buf[sizeof(wine_mountmgr_unix_drive) + MAX_PATH * 4];
    memset(buf, 0, sizeof buf);
    if (strlen(argv[2]) >= MAX_PATH * 4 - 1) { fprintf(stderr, "wdrive: path too long\n"); return 2; }
    wine_mountmgr_unix_drive* d = (wine_mountmgr_unix_drive*)buf;
    d->letter = (WCHAR)(argv[1][0] | 0x20);
    d->type = type;
    ULONG len = sizeof *d;
    if (type != DRIVE_NO_ROOT_DIR) {
        d->mount_point_offset = sizeof *d;
        strcpy(buf + sizeof *d, argv[2]);       // Unix path, in the Unix code page
        len += strlen(argv[2]) + 1;
    }
    d->size = len;
    HANDLE mgr = CreateFileW(L"\\\\.\\MountPointManager", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, 0);
    if (mgr == INVALID_HANDLE_VALUE) { printf("open mountmgr failed %lu\n", GetLastError()); return 1; }
    DWORD got;
    BOOL ok = DeviceIoControl(mgr, WINE_IOCTL_DEFINE_UNIX_DRIVE, buf, len, NULL, 0, &got, NULL);
    printf("define %c: -> %s (%s): ok=%d err=%lu\n", (char)d->letter, argv[2], kind, ok, ok ? 0 : GetLastError());
    CloseHandle(mgr);
    return ok ? 0 : 1;
}
