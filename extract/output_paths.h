// Output paths, folders, overwrite and file times: where a member goes under the target
// folder, the folders on the way, the overwrite question, the output file and its time.
// Also the small path utilities that other parts share.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr int PATH_SCRATCH_SIZE = 1024;  // an output path in UTF-8 (OUTPUT_PATH_SIZE)

// Joins DefaultFolder and MemberName (one leading separator dropped) into OutputPath, with '\'
// for every '/'; MemberName alone when there is no target folder. Reads DefaultFolder,
// MemberName; writes OutputPath. A joined path that does not fit OutputPath is refused with
// the path-too-long message and does not return.
void ResolveOutputPath();
// Creates every folder along name that does not exist yet (a name ending in a separator is a
// folder entry, joined to DefaultFolder first; anything else is an output path whose last
// component is the file). Folders along the previous call's path are not checked again
// (see ForgetMadeFolders). Reads DefaultFolder; writes MessageBuffer on failure. A missing
// drive (invalid-drive message) or a folder that cannot be made (cannot-create-folder
// message) ends the extraction and does not return.
void MakeFolders(const char* name);
// Forgets the folders that MakeFolders found or made for the previous member: the next call
// checks every folder along its path again. Called at the start of each extraction.
void ForgetMadeFolders();
// True when the drive of path ("X:...") exists.
bool IsValidDrive(const char* path);
// Whether the member may be written to OutputPath: true without asking when overwriting is
// allowed or no file is there; else the Yes/No/Cancel question (true on Yes, false on No).
// Reads OverwriteWithoutPrompt, OutputPath; writes DisplayName. Cancel raises ABORT_CANCELLED
// and does not return.
bool ConfirmOverwrite();
// Creates OutputPath as OutputFile. Writes DisplayName, OutputFile (0 on failure) and
// MessageBuffer; a file that cannot be created ends the extraction and does not return.
void CreateOutputFile();
// Removes the file at OutputPath (a member left unfinished).
void DeleteOutputFile();
// Gives OutputFile MemberInfo's date and time, each field forced into its valid range.
void SetMemberTime();
// Sets file's creation, access and write times to the local DOS date and time; a date that
// does not exist leaves the times as they are.
void ApplyDosTime(FileHandle file, uint16_t date, uint16_t time);
// Refuses a stored name that could lead outside the target folder (a second leading
// separator, a colon, a '..' component): the message naming it, then the abort. Reads
// DefaultFolder; writes MessageBuffer. Does not return then.
void CheckMemberNameSafe(const char* storedName);
// name (an output path or a stored name) as messages show it, in DisplayName, in the encoding
// of NameInUtf8, which ShownNameInUtf8 takes. Returns DisplayName.
const char* ShowableName(const char* name);
// The message for a stored name that Windows would write as something else (base/member_name.h):
// MSG_DEVICE_NAME when a component names a device, MSG_DROPPED_END when one ends in a dot or a
// blank, which Windows drops ("x." would be written as "x"); else 0.
int UnwritableNameMessage(const char* storedName);
// Whether name is well-formed text of the ANSI code page (on a double-byte code page every
// lead byte is followed by a second byte that the code page pairs it with), or of UTF-8 while
// NameInUtf8.
bool NameFitsCodePage(const char* name);
// Turns the UTF-8 name in name (size bytes) into the ANSI code page, in place. False when it
// is not UTF-8 (name unchanged) or the code page has no character of its own for some part of
// it (name then holds the conversion with the system's default character there, for messages).
bool Utf8NameToAnsi(char* name, uint32_t size);
// text (terminated, shorter than OUTPUT_PATH_SIZE bytes) from code page from into code page to,
// through UTF-16, into out (size bytes; may be text itself). flags are MultiByteToWideChar's
// (MB_ERR_INVALID_CHARS: refuse what is not text of from). False when it is not or does not
// fit.
bool RecodeText(unsigned from, unsigned flags, const char* text, unsigned to, char* out, uint32_t size);
// Whether the system has the wide calls (Windows NT; not 95 and 98).
bool SystemHasWideCalls();
// Takes wide (UTF-16, at most PATH_CAPACITY units, in a buffer of FOLDER_BUFFER_UNITS: the
// round trip compares up to that many) as the target folder: in the ANSI code page when that
// holds it exactly and the ANSI calls can take it (HasUnsupportedChars), else in UTF-8. Writes
// DefaultFolder and FolderInUtf8.
constexpr int FOLDER_BUFFER_UNITS = 264;
void TakeTargetFolder(const uint16_t* wide);

// ---- path utilities -------------------------------------------------------------------------

enum PathCheck {
    PATH_FOUND = 0,
    PATH_NOT_FOUND = 1,
};
// Whether path names an existing file or folder; *isFolder (when given) receives
// FILE_ATTRIBUTE_DIRECTORY for a folder and is left alone otherwise.
PathCheck PathExists(const char* path, uint32_t* isFolder = nullptr);
// The current folder into buffer (size bytes), or "" when it cannot be had or does not fit.
char* GetCurrentFolder(char* buffer, uint32_t size);
// Creates one folder: 0 on success, 1 on failure.
int CreateFolder(const char* path);
// Appends '\' unless path already ends in a separator; path needs room for one more byte.
void AddTrailingSlash(char* path);
