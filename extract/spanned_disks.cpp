// Spanned disk sets: the label reader, the disk prompts and the volume files.
//
// Fixed buffers: the 32-byte label (and its terminator), the drive root and name and the
// volume file's name, each of PATH_CAPACITY + 1 bytes. SelfPath is the program's full path as
// start-up found it; a path without a drive letter is taken as a network path.
#include "extract/spanned_disks.h"

#include <assert.h>
#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/run_state.h"
#include "base/text.h"
#include "extract/archive_input.h"
#include "platform/platform.h"

uint16_t CurrentDisk;  // zero-filled data: InitExtract starts it at 1

static const char LabelPrefix[] = "PKBACK#";
constexpr int LABEL_PREFIX_LENGTH = 7;
static_assert(sizeof LabelPrefix == LABEL_PREFIX_LENGTH + 1, "the prefix is seven characters");

// The disk prompts: the missing-disk question and the insert request.
constexpr unsigned MISSING_DISK_FLAGS = MB_ICONQUESTION | MB_ABORTRETRYIGNORE;

static bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

uint16_t LabelDiskNumber(const char* label) {
    if (strncmp(label, LabelPrefix, LABEL_PREFIX_LENGTH) != 0) return NO_DISK;
    // The separator: the label's first '.' or blank (none stands within the prefix).
    const char* p = label;
    while (*p != 0 && *p != '.' && *p != ' ') p++;
    if (*p == 0) return NO_DISK;
    while (*p != 0 && !IsDigit(*p)) p++;
    // A separator with nothing numeric behind it names no disk: the search stops at the end.
    if (*p == 0) return NO_DISK;
    uint16_t number = 0;
    for (; IsDigit(*p); p++) number = static_cast<uint16_t>(number * 10 + (*p - '0'));
    return number;
}

uint16_t ReadDiskNumber(const char* root) {
    char label[VOLUME_LABEL_SIZE + 1];
    memset(label, 0, sizeof label);
    if (!OsGetVolumeLabel(root, label, VOLUME_LABEL_SIZE)) return NO_DISK;
    label[VOLUME_LABEL_SIZE] = 0;
    return LabelDiskNumber(label);
}

void SelfDrive(char* root, char* name) {
    if (IsSeparator(SelfPath[0]) && IsSeparator(SelfPath[1])) {
        // \\server\share: up to the separator behind the share's name, which the root keeps.
        const char* p = SelfPath + 2;
        int separators = 0;
        while (*p != 0 && !(IsSeparator(*p) && ++separators == 2)) p = OsCharNext(p);
        size_t length = static_cast<size_t>(p - SelfPath);
        if (length > PATH_CAPACITY - 1) length = PATH_CAPACITY - 1;
        memcpy(name, SelfPath, length);
        name[length] = 0;
        memcpy(root, SelfPath, length);
        root[length] = '\\';
        root[length + 1] = 0;
        return;
    }
    name[0] = root[0] = SelfPath[0];
    name[1] = root[1] = ':';
    name[2] = 0;
    root[2] = '\\';
    root[3] = 0;
}

int ReplaceExtension(char* name, const char* path, const char* extension) {
    // The file name's last '.', found by characters, so that a double-byte character's trail
    // byte is never taken for a separator or a dot.
    const char* dot = nullptr;
    for (const char* p = path; *p != 0; p = OsCharNext(p)) {
        if (IsSeparator(*p)) dot = nullptr;
        else if (*p == '.') dot = p;
    }
    size_t keep = dot != nullptr ? static_cast<size_t>(dot - path) : strlen(path);
    if (keep > PATH_CAPACITY) return 1;
    memcpy(name, path, keep);
    name[keep] = 0;
    return AppendText(name, extension, PATH_CAPACITY + 1) ? 0 : 1;
}

int VolumeFileName(char* name, bool exe) {
    return ReplaceExtension(name, SelfPath, exe ? ".EXE" : ".ZIP");
}


// Asks for disk wanted while the drive holds no disk of the set. Returns the number of the
// disk to go on with: wanted after Ignore, else the disk read after Retry.
static uint16_t AskForMissingDisk(const char* root, uint16_t wanted) {
    uint16_t number = NO_DISK;
    while (number == NO_DISK) {
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_WRONG_DISK), static_cast<int>(wanted));
        int answer = OsMessageBox(MainDialog, MessageBuffer, SfxCaption, MISSING_DISK_FLAGS);
        // Abort, and a box that could not be shown at all, give up.
        if (answer == IDIGNORE) number = wanted;
        else if (answer == IDRETRY) number = ReadDiskNumber(root);
        else AbortFatal();
    }
    return number;
}

void SwitchDisk(uint16_t wanted, bool exe) {
    // No label gives NO_DISK, so the question for it could never be answered.
    assert(wanted != NO_DISK);
    if (ArchiveFile != 0) OsCloseFile(ArchiveFile);
    ArchiveFile = 0;
    char root[PATH_CAPACITY + 1];
    char drive[PATH_CAPACITY + 1];
    SelfDrive(root, drive);
    uint16_t number = ReadDiskNumber(root);
    for (;;) {
        if (number == NO_DISK) number = AskForMissingDisk(root, wanted);
        CurrentDisk = number;
        if (number == wanted) break;
        if (wanted == LAST_DISK) {
            OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_INSERT_LAST_DISK), drive);
        } else {
            OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_INSERT_DISK), static_cast<int>(wanted),
                     drive);
        }
        if (!AskOkCancel(MessageBuffer, false)) AbortFatal();
        number = ReadDiskNumber(root);
    }
    char name[PATH_CAPACITY + 1];
    if (VolumeFileName(name, exe) != 0) HeaderCorrupt();
    FileHandle file = OsOpenFile(name, OF_READ | OF_SHARE_DENY_WRITE);
    if (file == HFILE_ERROR) HeaderCorrupt();
    ArchiveFile = file;
    // The new volume's length bounds the pass-overs; reading starts at its first byte.
    uint32_t end = OsSeekFile(file, 0, 2);
    ArchiveEnd = end != SEEK_FAILED ? end : 0;
    OsSeekFile(file, 0, 0);
}

void SwitchToNextDisk(int code) {
    if (CurrentDisk >= HIGHEST_DISK) ReportReadError(code);
    SwitchDisk(static_cast<uint16_t>(CurrentDisk + 1), VolumesAreExe());
}

void ResetSpannedState() {
    CurrentDisk = 1;
}
