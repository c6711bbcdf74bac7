// Spanned sets: a self-extractor whose archive is spread over several removable disks.
//
// Every disk holds one volume file, under the same name on every disk, and carries the volume
// label "PKBACK# nnn" with its number in the set (from 1). The stub reads the volumes one
// after another as one stream, from the first byte of each, and asks for the next disk when a
// volume ends. Two kinds of set:
//
//   .EXE volumes (SFX_SPANNED | SFX_SPAN_EXE): disk 1's volume is the program itself (stub,
//        configuration, text block, the archive from ArchiveOffset); the later disks hold the
//        archive's continuation under the program's name. Disk 1 ends on a file-alignment
//        boundary, so that the program is a whole executable without zero fill.
//   .ZIP volumes (SFX_SPANNED): disk 1 holds the program (stub and text block, no archive)
//        and the first .ZIP volume, which opens with the spanning signature 50 4B 07 08 (the
//        single-disk marker 50 4B 30 30 when the set fits on one disk); the later disks hold
//        the continuation under the program's name with the extension .ZIP.
//
// Where a volume may end: only where the stub can follow it onto the next disk. That is
// between records, or inside member data (the refill of the input buffer reads on from the
// next volume), but never inside a signature, a local header with its name and extra field,
// an encryption header (read in one piece), a data descriptor, a folder entry's data, a
// central directory header or the end record with its comment. The central directory and the
// end record carry the disk numbers and the offsets within each volume that the ZIP
// application note gives split archives, so other tools read the set too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/mksfx/builder.h"
#include "tools/mksfx/byte_order.h"
#include "tools/mksfx/byte_source.h"
#include "tools/mksfx/joined_set.h"
#include "tools/mksfx/spliced_archive.h"

namespace mksfx {

constexpr uint32_t kRefillSize = 2048;          // the stub's input buffer
constexpr uint32_t kEncryptionHeaderSize = 12;  // read in one piece, never across disks
constexpr size_t kMaxDisks = 65534;             // labels PKBACK# 1 to 65534 (65535 means "none")

struct SpanOptions {
    uint64_t diskSize = 0;          // bytes of volume files (and, on disk 1, the program) per disk
    bool exeVolumes = true;         // .EXE volumes; false: .ZIP volumes
    // Test-only: hard cases that the planner would never choose by itself.
    bool testSplitOnRefill = false;        // the first split in member data that can lie on a
                                           // refill boundary of its member is moved back onto one
    bool testSplitInEncryptionHeader = false;  // a volume ends 6 bytes into the first encryption
                                               // header (the stub must refuse it, code 14)
    size_t testEmptyVolume = 0;     // 0: none; k: disk k's volume is empty (the later disks move
                                    // up one; one more than the disk count: an empty last volume)
};

// What is known of a set once it is planned, whether its volumes are then written to files
// or kept in memory.
struct SetFacts {
    bool exeVolumes = true;
    size_t marker = 0;
    ConfigValues config;
    uint32_t imageCrc = 0;
    size_t members = 0;
    std::vector<std::string> notes;
    std::vector<std::string> warnings;  // things that will go wrong on some machines
    bool encryptionHeaderSplit = false;  // made with --test-split-in-encryption-header
};

// A set as planned from an archive read at offsets: everything known before its volumes are
// written, and what WriteVolume needs to write each of them. It reads the member data from
// the input archive, which must outlive it.
struct SetPlan : SetFacts {
    std::vector<uint64_t> volumeSizes;  // bytes of the volume file of disk k at k - 1
    // What the volumes are written from:
    Bytes program;                  // .ZIP volumes: the whole program; .EXE volumes: the
                                    // program up to the archive (ArchiveOffset bytes)
    uint32_t fileAlignment = 0;     // the program's
    uint64_t base = 0;              // the archive's first byte in the volume stream
    std::vector<uint64_t> ends;     // where each volume ends in the volume stream
    std::shared_ptr<const SplicedArchive> archive;
};

// A set with its volumes in memory (the tests, the fuzz target).
struct SpannedSet : SetFacts {
    Bytes program;                  // the program on disk 1
    std::vector<Bytes> volumes;     // volume file of disk k at k - 1; with .EXE volumes the first
                                    // is the program itself
};

// Plans the set: every check, the layout, the disk numbers in the directory and the program's
// headers, holding the archive's records but none of its member data. Throws BuildError for
// any refusal, the archive's faults named after archiveName, and for a disk size too small
// for a record that must stay on one disk.
SetPlan PlanSpannedSet(const Bytes& stub, const ByteSource& zipInput, const BuildOptions& options,
                       const SpanOptions& span, const std::string& archiveName = "archive");

// Writes the volume file of disk (from 0) to out, the member data copied from the input a
// piece at a time.
void WriteVolume(const SetPlan& set, size_t disk, ByteSink& out);

// Plans the set and writes every volume into memory.
SpannedSet BuildSpannedSet(const Bytes& stub, const Bytes& zipInput, const BuildOptions& options,
                           const SpanOptions& span, const std::string& archiveName = "archive");

// Re-reads a set as the stub and other tools will: the program (as VerifyProgram), the flags,
// the walk from the archive start across the volumes with every record whole on its volume,
// and the directory of the joined set against the local headers. Reads records, never member
// data. Throws BuildError on the first fault.
// headerMayBeSplit lets an encryption header run across disks (a set made with the test switch
// that splits one on purpose).
VerifiedSfx VerifySpannedSet(const ByteSource& program, const std::vector<const ByteSource*>& volumes,
                             bool headerMayBeSplit = false);
VerifiedSfx VerifySpannedSet(const Bytes& program, const std::vector<Bytes>& volumes,
                             bool headerMayBeSplit = false);

// The volume label of disk number (from 1): "PKBACK# 001".
std::string DiskLabel(size_t number);

// Parses a --span size: a number of bytes, or of KiB, MiB or GiB with the suffix k, m or g
// (either case), which may carry a decimal fraction of the unit ("1.44m" is 1.44 * 2^20 bytes,
// rounded down: 1,509,949). 2 GiB, the most, is taken as 2 GiB - 1, the largest program Windows
// starts. Throws BuildError for anything else, for 0 and for more than 2 GiB.
uint64_t ParseDiskSize(const std::string& text);

// Writes the set beside output (a path ending in .exe, any case): for disk k the folder
// "disk<k>" in output's folder with the volume file (disk 1 also the program), ".windows-label"
// holding the label as Wine reads a drive's label, and LABEL.TXT naming the label for people
// who copy the set onto real disks. Every file is written under a temporary name, the whole
// set read back from disk, its members compared with input's (VerifySameMembers) and checked
// with VerifySpannedSet, and only then renamed into place; a failed write or check leaves no
// file behind. Returns the folders written.
std::vector<std::string> WriteSpannedSet(const std::string& output, const SetPlan& set, const ByteSource& input);

// The volume file's name for a program named programName: the program's own name for .EXE
// volumes, its name with the extension replaced by ".ZIP" for .ZIP volumes, as the stub forms
// it. Throws BuildError unless programName ends in ".exe" (any case).
std::string VolumeFileName(const std::string& programName, bool exeVolumes);

}  // namespace mksfx
