// Member extraction, output staging and CRC. All output passes through the 64 KiB
// StageBuffer; each buffer written, the member's last piece too, is counted as progress, run
// through the CRC, written to OutputFile and followed by an abort poll when one is due.
#include "extract/member_output.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/crc32.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "decode/inflate.h"
#include "decode/zip_aes.h"
#include "extract/archive_input.h"
#include "extract/output_paths.h"
#include "extract/record_walker.h"

FileHandle OutputFile;
uint8_t* StageBuffer;
uint8_t* OutCur;
uint32_t StageCount;
uint32_t BytesDone;
uint32_t ProgressMark;
int32_t ExtractCount;
uint32_t MemberOutput;
bool MemberUnfinished;

// Ends the extraction with message, which names the member being written. Does not return.
[[noreturn]] static void ReportMember(int message) {
    ShowErrorNaming(message, DisplayName);
}

void CheckWrite(int32_t written) {
    if (written == HFILE_ERROR || written != static_cast<int32_t>(StageCount)) {
        ReportMember(MSG_WRITE_ERROR);
    }
    if (PollAbortWhenDue()) ExtractAbort(ABORT_FATAL);
}

// The member's last piece counts as progress as a full buffer does: with buffers this large an
// archive of small files would otherwise never move the meter.
void FlushStage() {
    BytesDone += StageCount;
    ShowProgress(PROGRESS_BYTES_FLUSHED);
    UpdateCrc(StageBuffer, StageCount);
    CheckWrite(OsWriteFile(OutputFile, StageBuffer, StageCount));
    OutCur = StageBuffer;
    StageCount = 0;
}

// The member's output may not pass the uncompressed size its local header declared: data that
// goes on past it is damaged, and a few bytes of Deflate could otherwise fill the disk. Takes
// *count bytes more of output, cut to what the declared size leaves; true when that cut
// anything. Reads and writes MemberOutput; reads MemberInfo.
static bool CutToDeclaredSize(uint32_t* count) {
    uint32_t room = MemberInfo.uncompressedSize - MemberOutput;
    bool cut = *count > room;
    if (cut) *count = room;
    MemberOutput += *count;
    return cut;
}

void FlushWindow(uint16_t windowCount) {
    uint32_t count = windowCount;
    bool overrun = CutToDeclaredSize(&count);
    const uint8_t* source = SlideWindow;
    while (count > 0) {
        uint32_t piece = STAGE_BUFFER_SIZE - StageCount;
        if (piece > count) piece = count;
        memcpy(OutCur, source, piece);
        OutCur += piece;
        source += piece;
        StageCount += piece;
        if (StageCount == STAGE_BUFFER_SIZE) FlushStage();
        count -= piece;
    }
    if (overrun) ReportMember(MSG_MEMBER_OVERRUN);
}

// The stored method: a straight copy from the input to the staging buffer, a buffer's room at
// a time; a copy that does not fill the room has met the end of the member's data.
static void CopyStored() {
    for (;;) {
        uint32_t got = NextBytes(OutCur, STAGE_BUFFER_SIZE - StageCount);
        bool overrun = CutToDeclaredSize(&got);
        OutCur += got;
        StageCount += got;
        if (overrun) ReportMember(MSG_MEMBER_OVERRUN);
        if (StageCount < STAGE_BUFFER_SIZE) return;
        FlushStage();
    }
}

// An AES member's authentication code follows its data and covers all of it: bytes that the
// stream left unread (the decoder with the stub's 32-bit bit buffer reads no further than the
// stream's end, behind which a writer may leave a few) are read, and authenticated, too. A
// code that does not match means the data were changed, or the password was wrong and matched
// the 2-byte verifier by chance; either way the member is damaged. Does not return then.
static void CheckAuthenticationCode() {
    while (FillInBuffer() != 0) continue;
    uint8_t code[AES_CODE_SIZE];
    ReadSpannedRecord(code, AES_CODE_SIZE, READ_AT_MEMBER_DATA, READ_AT_MEMBER_DATA);
    if (!AesCodeMatches(code)) ReportMember(MSG_MEMBER_DAMAGED);
}

void ExtractMember() {
    MemberOutput = 0;
    OutCur = StageBuffer;
    CrcValue = 0xFFFFFFFFu;
    InAvail = 0;
    StageCount = 0;
    CreateOutputFile();
    MemberUnfinished = true;
    if (MemberInfo.compressedSize != 0) {
        switch (MemberInfo.method) {
        case METHOD_STORED:
            ShowProgress(PROGRESS_MEMBER_STARTED);
            CopyStored();
            break;
        case METHOD_DEFLATED:
            ShowProgress(PROGRESS_MEMBER_STARTED);
            // A stream the decoder refuses is damaged even when the CRC of the little that came
            // out happens to match (an invalid stream and a CRC of 0 once passed as an empty file).
            if (Inflate() != INFLATE_DONE) ReportMember(MSG_MEMBER_DAMAGED);
            break;
        default:
            ShowError(CatalogText(MSG_UNSUPPORTED_METHOD));
        }
    }
    // An AES member's code follows its data, even when it has none (the code of nothing).
    if (MemberAesStrength != 0) CheckAuthenticationCode();
    // A stream may end before the member's compressed size does. The rest is passed over, so
    // that the walk goes on at the next record and never inside this member's data (where a
    // record hidden from the central directory could otherwise be found).
    PassOver(MemberInfo.compressedSize, READ_AT_MEMBER_DATA);
    MemberInfo.compressedSize = 0;
    // Output that falls short of the declared size is a member cut short, whatever its CRC.
    if (MemberOutput != MemberInfo.uncompressedSize) ReportMember(MSG_MEMBER_DAMAGED);
    ExtractCount++;
    if (StageCount > 0) FlushStage();
    SetMemberTime();
    OsCloseFile(OutputFile);
    CrcValue = ~CrcValue;
    OutputFile = 0;
    // Version 2 of the AES format stores no CRC: the authentication code stands in for it.
    if (CrcValue != MemberInfo.crc32 && !MemberAe2) {
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_BAD_CRC), DisplayName,
                 static_cast<unsigned long>(CrcValue), static_cast<unsigned long>(MemberInfo.crc32));
        ShowNamedError(MessageBuffer);
    }
    MemberUnfinished = false;
}
