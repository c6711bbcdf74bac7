// Output paths, folders, overwrite and file times: joins the target folder and the stored name
// into the output path, creates the folders along it, refuses a missing drive and a name that
// could lead outside the target folder, asks before an existing file is replaced, creates the
// output file and gives it the archive's time. Also the path utilities other parts share.
#include "extract/output_paths.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/member_name.h"
#include "base/run_state.h"
#include "base/text.h"
#include "extract/member_output.h"
#include "extract/record_walker.h"

constexpr int OVERWRITE_QUESTION_SIZE = 320;
constexpr uint32_t FOLDER_ATTRIBUTE = FILE_ATTRIBUTE_DIRECTORY;

// A path in UTF-8 is looked up by its attributes, which need no search handle.
PathCheck PathExists(const char* path, uint32_t* isFolder) {
    uint32_t attributes;
    if (NameInUtf8) {
        attributes = OsGetFileAttributesUtf8(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return PATH_NOT_FOUND;
    } else {
        OsFindData found;
        if (!OsFindFirstFile(path, &found)) return PATH_NOT_FOUND;
        attributes = found.attributes;
    }
    if (isFolder != nullptr && (attributes & FOLDER_ATTRIBUTE)) *isFolder = FOLDER_ATTRIBUTE;
    return PATH_FOUND;
}

// Whether a file or folder of that name exists, by one look-up of the name: a search for it
// would read its whole folder on some systems, once per member.
static bool NameExists(const char* path) {
    return (NameInUtf8 ? OsGetFileAttributesUtf8 : OsGetFileAttributes)(path) != INVALID_FILE_ATTRIBUTES;
}

char* GetCurrentFolder(char* buffer, uint32_t size) {
    uint32_t length = OsGetCurrentDirectory(size, buffer);
    if (length == 0 || length >= size) buffer[0] = 0;  // failed or did not fit: no folder
    return buffer;
}

int CreateFolder(const char* path) {
    return (NameInUtf8 ? OsCreateDirectoryUtf8(path) : OsCreateDirectory(path)) ? 0 : 1;
}

void AddTrailingSlash(char* path) {
    if (EndsWithSeparator(path)) return;
    size_t length = strlen(path);
    path[length] = '\\';
    path[length + 1] = 0;
}

bool RecodeText(unsigned from, unsigned flags, const char* text, unsigned to, char* out, uint32_t size) {
    uint16_t wide[OUTPUT_PATH_SIZE];
    int units = OsMultiByteToWideChar(from, flags, text, -1, wide, OUTPUT_PATH_SIZE);
    return units != 0 && OsWideCharToMultiByte(to, 0, wide, units, out, static_cast<int>(size), nullptr) != 0;
}

// A name in UTF-8 stays so: the wide calls show it as it is named on disk.
const char* ShowableName(const char* name) {
    CopyText(DisplayName, name, sizeof DisplayName);
    ShownNameInUtf8 = NameInUtf8;
    return DisplayName;
}

// Refuses the current member and ends the extraction, naming it. Does not return.
[[noreturn]] static void RefuseMember(int message, const char* name) {
    ShowErrorNaming(message, ShowableName(name));
}

// A stored name may hold one leading separator (dropped when joined) and nothing that leads
// elsewhere: no second leading separator (a UNC or rooted path), no drive letter or other
// colon (which would also name an alternate stream), and no component that climbs out of its
// folder ("..", and the dotted forms that Windows can turn into it: base/member_name.h, the
// rule mksfx applies too). Components are found by characters (ComponentEnd); a colon by
// bytes, since no double-byte code page uses ':' as a second byte: every 0x3A is a colon.
void CheckMemberNameSafe(const char* storedName) {
    const char* p = storedName;
    if (IsSeparator(*p)) {
        p++;
        // Joined to an empty target folder a leading separator would name the drive's root.
        if (IsSeparator(*p) || DefaultFolder[0] == 0) RefuseMember(MSG_NAME_OUTSIDE_TARGET, storedName);
    }
    if (strchr(storedName, ':') != nullptr) RefuseMember(MSG_NAME_OUTSIDE_TARGET, storedName);
    while (*p != 0) {
        const char* end = ComponentEnd(p);
        if (ComponentClimbsOut(p, static_cast<size_t>(end - p))) RefuseMember(MSG_NAME_OUTSIDE_TARGET, storedName);
        p = *end != 0 ? end + 1 : end;
    }
}

int UnwritableNameMessage(const char* storedName) {
    for (const char* p = storedName; *p != 0;) {
        const char* end = ComponentEnd(p);
        int fault = ComponentFaultOf(p, static_cast<size_t>(end - p));
        if (fault == COMPONENT_DEVICE) return MSG_DEVICE_NAME;
        if (fault == COMPONENT_DROPPED_END) return MSG_DROPPED_END;
        p = *end != 0 ? end + 1 : end;
    }
    return 0;
}

// A lead byte before a byte it does not pair with ('/', '.', the end) is one character to the
// stepping that the checks use but may be two to the system, which could then see another
// separator or dot than they did.
// A name in UTF-8 must be well-formed UTF-8 for the same reason.
bool NameFitsCodePage(const char* name) {
    return OsMultiByteToWideChar(NameInUtf8 ? CP_UTF8 : CP_ACP, MB_ERR_INVALID_CHARS, name, -1, nullptr, 0) != 0;
}

bool SystemHasWideCalls() {
    return (OsGetVersion() & VERSION_NOT_NT) == 0;
}

// wide (terminated, in a buffer of MEMBER_NAME_SIZE units or more) in the ANSI code page into
// out (size bytes). The round trip back to UTF-16 must give the same text: the system maps some
// characters it lacks to look-alikes of its own ("best fit"), and a full-width solidus or full
// stop so mapped would become a separator or a dot after the name was checked. The terminators
// take part in the comparison, so equal units mean equal lengths.
static_assert(FOLDER_BUFFER_UNITS == MEMBER_NAME_SIZE, "a folder's buffer takes the round trip's comparison");
static bool WideToAnsiExactly(const uint16_t* wide, char* out, uint32_t size) {
    uint16_t back[MEMBER_NAME_SIZE];
    char ansi[2 * MEMBER_NAME_SIZE];            // a double-byte code page: two per unit at most
    bool usedDefault = false;
    int bytes = OsWideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, sizeof ansi, &usedDefault);
    if (bytes == 0) return false;
    bool fits = CopyText(out, ansi, size);
    int backUnits = OsMultiByteToWideChar(CP_ACP, 0, ansi, bytes, back, MEMBER_NAME_SIZE);
    return fits && !usedDefault && backUnits != 0 && memcmp(back, wide, backUnits * sizeof wide[0]) == 0;
}

bool Utf8NameToAnsi(char* name, uint32_t size) {
    uint16_t wide[MEMBER_NAME_SIZE];
    int units = OsMultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, MEMBER_NAME_SIZE);
    return units != 0 && WideToAnsiExactly(wide, name, size);
}

// A folder the code page holds stays in it, so that names stored in the code page keep the
// ANSI calls, byte for byte; one whose double-byte characters have a separator for a byte
// (表 on code page 932), which the ANSI form cannot take, goes in UTF-8 too.
void TakeTargetFolder(const uint16_t* wide) {
    FolderInUtf8 = !WideToAnsiExactly(wide, DefaultFolder, PATH_CAPACITY + 1) || HasUnsupportedChars(DefaultFolder);
    if (FolderInUtf8) OsWideCharToMultiByte(CP_UTF8, 0, wide, -1, DefaultFolder, sizeof DefaultFolder, nullptr);
}

// DefaultFolder into path (size bytes, room for the longest folder in UTF-8): as it stands,
// or in UTF-8 when the name it is joined to is.
static void CopyTargetFolder(char* path, uint32_t size) {
    if (!NameInUtf8 || FolderInUtf8) {
        CopyText(path, DefaultFolder, size);
    } else {
        RecodeText(CP_ACP, 0, DefaultFolder, CP_UTF8, path, size);
    }
}

void ResolveOutputPath() {
    if (DefaultFolder[0] != 0) {
        char scratch[PATH_SCRATCH_SIZE];
        CopyTargetFolder(scratch, sizeof scratch);
        AddTrailingSlash(scratch);
        const char* name = IsSeparator(MemberName[0]) ? MemberName + 1 : MemberName;
        AppendText(scratch, name, sizeof scratch);
        // The output path must fit what the calls that write it take (MAX_PATH for the ANSI
        // ones); a longer one is refused, never cut.
        if (strlen(scratch) >= (NameInUtf8 ? sizeof OutputPath : MEMBER_NAME_SIZE)) RefuseMember(MSG_PATH_TOO_LONG, name);
        CopyText(OutputPath, scratch, sizeof OutputPath);
    } else {
        CopyText(OutputPath, MemberName, sizeof OutputPath);
    }
    for (char* p = OutputPath; *p != 0; p = const_cast<char*>(NextChar(p))) {
        if (*p == '/') *p = '\\';
    }
}

bool IsValidDrive(const char* path) {
    char root[4] = {path[0], ':', '\\', 0};
    return OsGetDriveType(root) > DRIVE_NO_ROOT_DIR;
}

// Where folder creation starts: after a UNC path's server and share, which are never created,
// and after a leading separator.
static char* FolderCreationStart(char* path) {
    char* p = path;
    if (p[0] == '\\' && p[1] == '\\') {
        p = const_cast<char*>(ComponentEnd(p + 2));  // server
        if (*p != 0) p = const_cast<char*>(ComponentEnd(p + 1));  // share
    }
    if (IsSeparator(*p)) p++;
    return p;
}

// ---- the folders of the previous member -------------------------------------------------
//
// Members of one folder follow each other in an archive, so MakeFolders remembers the folder
// part of the last path whose folders it found or made, and passes over every folder of the
// next path that lies along it. The memory is byte-exact (a folder spelt otherwise is checked
// again) and lasts one extraction: RunExtraction forgets it before the walk.
static char MadeFolders[PATH_SCRATCH_SIZE];  // the last path up to its file name, or ""
static size_t MadeFoldersLength;             // its length

void ForgetMadeFolders() {
    MadeFolders[0] = 0;
    MadeFoldersLength = 0;
}

// How many leading bytes of path (up to end, its file name) the remembered folder part shares:
// every separator of path before that count closes a folder that exists.
static size_t KnownFolderLength(const char* path, const char* end) {
    size_t length = static_cast<size_t>(end - path);
    if (length > MadeFoldersLength) length = MadeFoldersLength;
    size_t same = 0;
    while (same < length && path[same] == MadeFolders[same]) same++;
    return same;
}

static void NoteMadeFolders(const char* path, const char* end) {
    size_t length = static_cast<size_t>(end - path);
    memcpy(MadeFolders, path, length);  // path and MadeFolders have the same size
    MadeFolders[length] = 0;
    MadeFoldersLength = length;
}

void MakeFolders(const char* name) {
    char path[PATH_SCRATCH_SIZE];
    if (EndsWithSeparator(name)) {
        CopyTargetFolder(path, sizeof path);
        if (path[0] != 0 && !EndsWithSeparator(path)) AppendText(path, "\\", sizeof path);
        AppendText(path, name, sizeof path);
    } else {
        CopyText(path, name, sizeof path);
    }
    char* end = const_cast<char*>(FileNamePart(path));
    // The folders this path shares with the previous one's were found or made for it already,
    // and so was its drive when it shares the drive's "X:".
    const size_t known = KnownFolderLength(path, end);
    if (path[0] != 0 && path[1] == ':' && known < 2 && !IsValidDrive(path)) {
        path[1] = 0;
        ShowErrorNaming(MSG_INVALID_DRIVE, path);  // one letter, ASCII
    }
    for (char* p = FolderCreationStart(path); p < end; p = const_cast<char*>(NextChar(p))) {
        if (!IsSeparator(*p) || static_cast<size_t>(p - path) < known) continue;
        *p = 0;
        bool justDrive = strlen(path) == 2 && path[1] == ':';
        if (!NameExists(path) && !justDrive && CreateFolder(path) != 0) {
            RefuseMember(MSG_CANT_CREATE_FOLDER, path);
        }
        *p = '\\';
    }
    NoteMadeFolders(path, end);
}

bool ConfirmOverwrite() {
    if (OverwriteWithoutPrompt) return true;
    if (!NameExists(OutputPath)) return true;
    ShowProgress(PROGRESS_QUESTION_AHEAD);
    ShowableName(OutputPath);
    char question[OVERWRITE_QUESTION_SIZE];
    OsFormat(question, sizeof question, CatalogText(MSG_OVERWRITE_QUESTION), DisplayName);
    int answer = ShowNameBox(question, MB_YESNOCANCEL);
    if (answer == IDCANCEL) ExtractAbort(ABORT_CANCELLED);
    return answer == IDYES;
}

void CreateOutputFile() {
    ShowableName(OutputPath);
    OutputFile = NameInUtf8 ? OsCreateFileUtf8(OutputPath) : OsCreateFile(OutputPath, 0);
    if (OutputFile == HFILE_ERROR) {
        OutputFile = 0;
        ShowErrorNaming(MSG_CANT_CREATE_FILE, DisplayName);
    }
}

void DeleteOutputFile() {
    if (NameInUtf8) {
        OsDeleteFileUtf8(OutputPath);
    } else {
        OsDeleteFile(OutputPath);
    }
}

void ApplyDosTime(FileHandle file, uint16_t date, uint16_t time) {
    // A date that passes the field rules but does not exist (30 February) converts to no time
    // at all: the file then keeps the time it was written at rather than an undefined one.
    OsFileTime local, utc;
    if (OsDosDateTimeToFileTime(date, time, &local) && OsLocalFileTimeToFileTime(&local, &utc)) {
        OsSetFileTime(file, &utc, &utc, &utc);
    }
}

// Forces the field of word at shift (mask bits wide) into [low, high]; other bits stay.
static uint16_t ClampField(uint16_t word, int shift, uint16_t mask, uint16_t low, uint16_t high) {
    uint16_t value = (word >> shift) & mask;
    if (value < low) value = low;
    if (value > high) value = high;
    return static_cast<uint16_t>((word & ~(mask << shift)) | (value << shift));
}

void SetMemberTime() {
    uint16_t time = MemberInfo.time;
    uint16_t date = MemberInfo.date;
    time = ClampField(time, 0, 0x1F, 0, 29);   // seconds / 2
    time = ClampField(time, 5, 0x3F, 0, 59);   // minutes
    time = ClampField(time, 11, 0x1F, 0, 23);  // hours
    date = ClampField(date, 0, 0x1F, 1, 31);   // day
    date = ClampField(date, 5, 0x0F, 1, 12);   // month; years since 1980 stay as stored
    ApplyDosTime(OutputFile, date, time);
}
