// Member extraction, output staging and CRC. All output passes through the 2,048-byte
// StageBuffer; each full buffer is run through the CRC, reports progress at most once per
// 64 KiB, is written to OutputFile and is followed by the abort poll.
#include "extract/member_output.h"

#include <string.h>

#include "base/abort.h"
#include "base/catalog.h"
#include "base/crc32.h"
#include "base/run_state.h"
#include "base/sfx_config.h"
#include "base/text.h"
#include "decode/inflate.h"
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

void CheckWrite(int32_t written) {
    if (written == HFILE_ERROR || written != static_cast<int32_t>(StageCount)) {
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_WRITE_ERROR), DisplayName);
        ShowError(MessageBuffer);
    }
    if (PollAbort()) ExtractAbort(ABORT_FATAL);
}

void FlushStage() {
    BytesDone += StageCount;
    if (BytesDone >= ProgressMark + PROGRESS_STEP) {
        ProgressMark = BytesDone;
        ShowProgress(PROGRESS_BYTES_FLUSHED);
    }
    UpdateCrc(StageBuffer, StageCount);
    CheckWrite(OsWriteFile(OutputFile, StageBuffer, StageCount));
    OutCur = StageBuffer;
    StageCount = 0;
}

void FlushWindow(uint16_t count) {
    const uint8_t* source = SlideWindow;
    while (count > 0) {
        uint32_t piece = STAGE_BUFFER_SIZE - StageCount;
        if (piece > count) piece = count;
        memcpy(OutCur, source, piece);
        OutCur += piece;
        source += piece;
        StageCount += piece;
        if (StageCount == STAGE_BUFFER_SIZE) FlushStage();
        count = static_cast<uint16_t>(count - piece);
    }
}

// The stored method: a straight copy from the input to the staging buffer, a buffer's room at
// a time; a copy that does not fill the room has met the end of the member's data.
static void CopyStored() {
    for (;;) {
        uint32_t got = NextBytes(OutCur, STAGE_BUFFER_SIZE - StageCount);
        OutCur += got;
        StageCount += got;
        if (StageCount < STAGE_BUFFER_SIZE) return;
        FlushStage();
    }
}

void ExtractMember() {
    OutCur = StageBuffer;
    CrcValue = 0xFFFFFFFFu;
    InAvail = 0;
    StageCount = 0;
    CreateOutputFile();
    if (MemberInfo.compressedSize != 0) {
        switch (MemberInfo.method) {
        case METHOD_STORED:
            ShowProgress(PROGRESS_MEMBER_STARTED);
            CopyStored();
            break;
        case METHOD_DEFLATED:
            ShowProgress(PROGRESS_MEMBER_STARTED);
            Inflate();  // a damaged stream shows up as a CRC mismatch
            break;
        default:
            ShowError(CatalogText(MSG_UNSUPPORTED_METHOD));
        }
    }
    ExtractCount++;
    // The member's last piece is written without counting towards the meter.
    if (StageCount > 0) {
        UpdateCrc(StageBuffer, StageCount);
        CheckWrite(OsWriteFile(OutputFile, StageBuffer, StageCount));
    }
    SetMemberTime();
    OsCloseFile(OutputFile);
    CrcValue = ~CrcValue;
    OutputFile = 0;
    if (CrcValue != MemberInfo.crc32) {
        OsFormat(MessageBuffer, MESSAGE_BUFFER_SIZE, CatalogText(MSG_BAD_CRC), DisplayName,
                 static_cast<unsigned long>(CrcValue), static_cast<unsigned long>(MemberInfo.crc32));
        ShowError(MessageBuffer);
    }
}
