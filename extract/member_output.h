// Member extraction, output staging and CRC: ExtractMember creates the member's file, copies
// or inflates its data through the 64 KiB StageBuffer, and verifies its CRC-32. Each staging
// buffer written is run through the CRC, counted as progress (the user interface redraws by
// time, not by bytes), written, and followed by an abort poll when one is due. FlushWindow is
// the decoder's output hook.
#pragma once

#include <stdint.h>

#include "extract/archive_input.h"
#include "platform/platform.h"

// Writes of 64 KiB: each is a call into the system (a round trip under Wine), and a member of
// that size or less is written at once.
constexpr uint32_t STAGE_BUFFER_SIZE = 65536;
static_assert(STAGE_BUFFER_SIZE <= ENGINE_BUFFER_ALLOC, "StageBuffer is allocated as InBuffer is");

extern FileHandle OutputFile;  // the member file being written; 0 when none
extern uint8_t* StageBuffer;   // ENGINE_BUFFER_ALLOC bytes
extern uint8_t* OutCur;        // write position in StageBuffer
extern uint32_t StageCount;    // bytes staged since the last flush
extern uint32_t BytesDone;     // bytes written to member files in this extraction
extern uint32_t ProgressMark;  // BytesDone at the last meter update (the user interface's)
extern int32_t ExtractCount;   // members handled in this extraction
extern uint32_t MemberOutput;  // bytes of the current member handed to the output so far
extern bool MemberUnfinished;  // the file at OutputPath is not yet a verified member: a run
                               // that ends now removes it (RunExtraction)

// Extracts the current member: creates OutputFile, copies (stored) or inflates (deflated) its
// data from the archive input through StageBuffer, sets its time, closes it and compares its
// CRC-32 with MemberInfo's. Reads MemberInfo, OutputPath; writes OutputFile, MemberUnfinished,
// OutCur, StageCount, CrcValue, BytesDone, ProgressMark, ExtractCount, DisplayName, MessageBuffer.
// An unknown method, a write error, a CRC mismatch or a confirmed abort ends the extraction
// and does not return.
void ExtractMember();
// Writes the StageCount bytes of StageBuffer: counts them into BytesDone and reports progress,
// runs them through the CRC, writes them to OutputFile and polls for an abort when one is due;
// then empties the buffer. Writes BytesDone, CrcValue, OutCur, StageCount. Does not return on
// a write error or a confirmed abort.
void FlushStage();
// The decoder's output hook (declared in decode/inflate.h): stages count bytes of SlideWindow,
// flushing each time StageBuffer fills. Writes OutCur, StageCount and what FlushStage writes.
void FlushWindow(uint16_t count);
// Checks that a write of StageCount bytes wrote them all (write-error message naming
// DisplayName otherwise), then polls for an abort when one is due (POLL_INTERVAL_MS). Does
// not return on either failure.
void CheckWrite(int32_t written);

// ---- progress: the extraction counts bytes and names the member, the user interface draws --
enum ProgressEvent {
    PROGRESS_MEMBER_STARTED,  // a member's data is about to be copied or inflated;
                              //   DisplayName names it
    PROGRESS_BYTES_FLUSHED,   // BytesDone grew; the interface redraws when it is time
    PROGRESS_QUESTION_AHEAD,  // a question box is about to cover the dialog
};
// The extraction's progress hook, declared here and implemented by the user interface
// (ui/meter.cpp), so that the extraction never reaches into the dialog itself.
void ShowProgress(ProgressEvent event);
