// Output paths, folders, overwrite and file times: where a member goes under the target
// folder, the folders on the way, the overwrite question, the output file and its time.
// Also the small path utilities that other parts share.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr int PATH_SCRATCH_SIZE = 520;

bool ResolveOutputPath();
bool MakeFolders();
bool IsValidDrive(const char* path);
bool ConfirmOverwrite();
void CreateOutputFile();
void SetMemberTime();
bool ApplyDosTime(FileHandle file, uint16_t date, uint16_t time);
// Refuses (message, abort) a stored name that could lead outside the target folder.
void CheckMemberNameSafe(const char* storedName);
// Turns the UTF-8 name in name (size bytes) into the ANSI code page, in place. False when it
// is not UTF-8 (name unchanged) or the code page has no character of its own for some part of
// it (name then holds the conversion with the system's default character there, for messages).
bool Utf8NameToAnsi(char* name, uint32_t size);

// Path utilities.
int PathExists(const char* path, uint32_t* isFolder = nullptr);  // 0 found, 1 not found
char* GetCurrentFolder(char* buffer, uint32_t size);
int CreateFolder(const char* path);         // 0 success, 1 failure
void AddTrailingSlash(char* path);
const char* FileNamePart(const char* path);
// Copies at most size - 1 bytes of source and terminates; true when all of it fitted.
bool CopyText(char* destination, const char* source, uint32_t size);
// Appends source to destination (size bytes in all); true when all of it fitted.
bool AppendText(char* destination, const char* source, uint32_t size);
