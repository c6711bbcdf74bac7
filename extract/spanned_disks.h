// Spanned disk sets: an archive spread over several removable disks, each labelled
// "PKBACK#" with a separator ('.' or a blank) and its number in the set (from 1), each holding
// one volume file named like the program with the extension ".EXE" or ".ZIP". SwitchDisk waits
// for a wanted disk in the drive the program was started from, talks the user through
// inserting it, and opens its volume file as ArchiveFile, to be read from its first byte.
//
// The drive is the program's own: the first character of SelfPath and a colon (its root, with
// the backslash the volume call needs, is "A:\"); for a program started from a network path
// \\server\share\... it is that share.
#pragma once

#include <stdint.h>

#include "base/sfx_config.h"

constexpr uint16_t NO_DISK = 0xFFFF;     // the drive holds no readable disk of the set
constexpr uint16_t LAST_DISK = 0;        // as a wanted number: the last disk of the set
constexpr uint16_t HIGHEST_DISK = 0xFFFE;  // the last number a label can give a disk
constexpr int VOLUME_LABEL_SIZE = 32;    // the label buffer given to the volume call

extern uint16_t CurrentDisk;  // the disk whose volume file is open; from 1, set by SwitchDisk

// SFX_SPANNED and SFX_SPAN_EXE of SfxConfig.
inline bool ArchiveIsSpanned() {
    return (SfxConfig.flags & SFX_SPANNED) != 0;
}
inline bool VolumesAreExe() {
    return (SfxConfig.flags & SFX_SPAN_EXE) != 0;
}

// The disk number a volume label gives: "PKBACK#" (case counts), then at the first '.' or
// blank of the label the number in the first run of decimal digits after it, modulo 65,536.
// NO_DISK for any other label, for a label with no separator, and for one with no digit after
// its separator.
uint16_t LabelDiskNumber(const char* label);
// The disk number of the disk in the drive whose root is given ("A:\"), NO_DISK when the
// volume call fails (no disk, an unreadable disk) or the label is not one of the set.
uint16_t ReadDiskNumber(const char* root);

// The drive of SelfPath: root as the volume call takes it ("A:\", "\\server\share\") and name
// as prompts show it ("A:", "\\server\share"); each buffer holds PATH_CAPACITY + 1 bytes.
void SelfDrive(char* root, char* name);
// path with the extension of its file name replaced by extension (".ZIP"), or extension
// appended when the file name has none (a '.' in a folder's name is no extension). Returns 0,
// or 1 when the result would not fit name's PATH_CAPACITY + 1 bytes.
int ReplaceExtension(char* name, const char* path, const char* extension);
// The volume file's name: SelfPath with its extension replaced by ".EXE" (exe) or ".ZIP";
// a file name without a '.' gets the extension appended (a '.' in a folder's name is not an
// extension). Returns 0, or 1 when the name would not fit name's PATH_CAPACITY + 1 bytes.
int VolumeFileName(char* name, bool exe);

// Closes ArchiveFile, waits for disk wanted (LAST_DISK: the last disk of the set) in the
// program's drive, and opens its volume file as ArchiveFile. No disk of the set in the drive:
// the Abort/Retry/Ignore question, as often as the user retries (Ignore takes the disk in the
// drive for the wanted one). Another disk of the set: the OK/Cancel request to insert the
// wanted one. Abort and Cancel leave through AbortFatal without a further message; a volume
// file that cannot be opened through HeaderCorrupt. Writes CurrentDisk, ArchiveFile,
// ArchiveEnd; reads SelfPath, MainDialog.
void SwitchDisk(uint16_t wanted, bool exe);
// Switches to the disk after CurrentDisk, as the walk and the refills do when a volume ends.
// A set cannot go on past disk HIGHEST_DISK (no label gives a higher number): there the
// volume's end is the archive's, reported as a read error with code. Does not return then.
void SwitchToNextDisk(int code);

void ResetSpannedState();  // CurrentDisk back to 1, no disk given up (InitExtract, tests)
