// Output paths, folders, overwrite and file times: where a member goes under the target
// folder, the folders on the way, the overwrite question, the output file and its time.
// Also the small path utilities that other parts share.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr int PATH_SCRATCH_SIZE = 520;

void ResolveOutputPath();
void MakeFolders(const char* name);
bool IsValidDrive(const char* path);
bool ConfirmOverwrite();
void CreateOutputFile();
void SetMemberTime();
void ApplyDosTime(FileHandle file, uint16_t date, uint16_t time);
// Refuses (message, abort) a stored name that could lead outside the target folder.
void CheckMemberNameSafe(const char* storedName);

// Path utilities.
int PathExists(const char* path, uint32_t* isFolder = nullptr);  // 0 found, 1 not found
char* GetCurrentFolder(char* buffer, uint32_t size);
int CreateFolder(const char* path);  // 0 success, 1 failure
void AddTrailingSlash(char* path);
