// Member extraction, output staging and CRC: ExtractMember creates the member's file, copies
// or inflates its data through the 2,048-byte StageBuffer, and verifies its CRC-32. Each full
// staging buffer is run through the CRC, moves the meter at most once per 64 KiB, is written,
// and is followed by the abort poll. FlushWindow is the decoder's output hook.
#pragma once

#include <stdint.h>

#include "platform/platform.h"

constexpr uint32_t STAGE_BUFFER_SIZE = 2048;
constexpr uint32_t PROGRESS_STEP = 65536;  // bytes flushed between two meter updates

extern FileHandle OutputFile;  // the member file being written; 0 when none
extern uint8_t* StageBuffer;   // ENGINE_BUFFER_ALLOC bytes
extern uint8_t* OutCur;        // write position in StageBuffer
extern uint32_t StageCount;    // bytes staged since the last flush
extern uint32_t BytesDone;     // bytes of full staging buffers flushed
extern uint32_t ProgressMark;  // BytesDone at the last meter update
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
// Writes the full StageBuffer: counts it into BytesDone (reporting progress at most once per
// PROGRESS_STEP), runs it through the CRC, writes it to OutputFile and polls for an abort.
// Writes BytesDone, ProgressMark, CrcValue, OutCur, StageCount. Does not return on a write
// error or a confirmed abort.
void FlushStage();
// The decoder's output hook (declared in decode/inflate.h): stages count bytes of SlideWindow,
// flushing each time StageBuffer fills. Writes OutCur, StageCount and what FlushStage writes.
void FlushWindow(uint16_t count);
// Checks that a write of StageCount bytes wrote them all (write-error message naming
// DisplayName otherwise), then polls for an abort. Does not return on either failure.
void CheckWrite(int32_t written);

// ---- progress: the extraction counts bytes and names the member, the user interface draws --
enum ProgressEvent {
    PROGRESS_MEMBER_STARTED,  // a member's data is about to be copied or inflated;
                              //   DisplayName names it
    PROGRESS_BYTES_FLUSHED,   // BytesDone passed ProgressMark + PROGRESS_STEP
    PROGRESS_QUESTION_AHEAD,  // a question box is about to cover the dialog
};
// The extraction's progress hook, declared here and implemented by the user interface
// (ui/meter.cpp), so that the extraction never reaches into the dialog itself.
void ShowProgress(ProgressEvent event);
