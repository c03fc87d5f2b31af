// SPDX-License-Identifier: GPL-3.0-or-later
// One table of exchanges with the DOS by file name (open, read, save, the
// error channel), run on each path a C64 program reaches the drive by: the
// drive's bus calls as the KERNAL makes them, the C64's served KERNAL
// running a program, and the serial lines driven as the KERNAL's serial
// routines drive them. Each path is one TEST_P line at the end; a new path
// is one more.
#include <gtest/gtest.h>

#include <vector>

#include "c64/kernal.h"
#include "drive/drive1541.h"
#include "image/d64_builder.h"
#include "tests/c64/kernal_calls.h"
#include "tests/drive/kernal_bus.h"
#include "tests/drive/serial_host.h"
#include "tests/support/machine_rig.h"
#include "tests/support/run_program.h"

namespace {

std::string bytes_of(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

const std::vector<uint8_t> kHello = {0x01, 0x08, 'H', 'E', 'L', 'L', 'O'};
std::vector<uint8_t> long_data(int size)
{
    std::vector<uint8_t> v(size_t(size), 0);
    for (int i = 0; i < size; i++) v[size_t(i)] = uint8_t(i * 7 + i / 254);
    return v;
}
const std::vector<uint8_t> kTwoBlocks = long_data(300);
const std::vector<uint8_t> kNotes = {'N', 'O', 'T', 'E', 'S', 0x0D};

std::vector<uint8_t> small_disk()
{
    D64Builder disk("FILES", "ZX");
    disk.add_file_data("HELLO", kFilePrg, kHello);
    disk.add_file_data("NOTES", kFileSeq, kNotes);
    disk.add_file_data("HEAVY", kFilePrg, kTwoBlocks);
    return disk.image();
}

std::vector<uint8_t> blank_disk() { return D64Builder("BLANK", "BL").image(); }

enum class Op { Open, Read, Write, Close, Error };

struct Step {
    Op op;
    int sa;
    std::string text;  // the name, the bytes to write, or the bytes or message expected
};

struct Exchange {
    const char* name;
    std::vector<uint8_t> (*disk)();
    bool write_protect;
    std::vector<Step> steps;
};

std::string ok() { return message(0, " OK"); }

const std::vector<Exchange> kExchanges = {
    {"LoadByName", small_disk, false,
     {{Op::Open, 0, "HELLO"}, {Op::Error, 15, ok()}, {Op::Read, 0, bytes_of(kHello)}, {Op::Close, 0, ""}}},
    {"ReadAcrossTheBlockLink", small_disk, false,
     {{Op::Open, 2, "0:HEAVY"}, {Op::Read, 2, bytes_of(kTwoBlocks)}, {Op::Close, 2, ""}}},
    // UNTALK in the middle of a file: the byte the drive had ready comes
    // first at the next TALK.
    {"ReadInTwoRuns", small_disk, false,
     {{Op::Open, 2, "HEAVY"}, {Op::Read, 2, bytes_of(kTwoBlocks).substr(0, 10)},
      {Op::Read, 2, bytes_of(kTwoBlocks).substr(10)}}},
    {"SeqWithItsType", small_disk, false,
     {{Op::Open, 3, "NOTES,S,R"}, {Op::Read, 3, bytes_of(kNotes)}, {Op::Error, 15, ok()}}},
    {"WrongTypeIsNotFound", small_disk, false,
     {{Op::Open, 3, "NOTES,P"}, {Op::Error, 15, message(62, "FILE NOT FOUND")}}},
    {"StarPattern", small_disk, false, {{Op::Open, 0, "HE*"}, {Op::Read, 0, bytes_of(kHello)}}},
    {"QuestionPattern", small_disk, false, {{Op::Open, 0, "?OTES"}, {Op::Read, 0, bytes_of(kNotes)}}},
    {"PatternLongerThanTheName", small_disk, false,
     {{Op::Open, 0, "HELLO?"}, {Op::Error, 15, message(62, "FILE NOT FOUND")}}},
    {"NotFound", small_disk, false, {{Op::Open, 0, "NOPE"}, {Op::Error, 15, message(62, "FILE NOT FOUND")}}},
    {"SaveThenLoad", blank_disk, false,
     {{Op::Open, 1, "0:NEW"}, {Op::Write, 1, bytes_of(kTwoBlocks)}, {Op::Close, 1, ""}, {Op::Error, 15, ok()},
      {Op::Open, 0, "NEW"}, {Op::Read, 0, bytes_of(kTwoBlocks)}}},
    {"SaveWithModeW", blank_disk, false,
     {{Op::Open, 4, "TEXT,P,W"}, {Op::Write, 4, "ABC"}, {Op::Close, 4, ""},
      {Op::Open, 5, "TEXT,P"}, {Op::Read, 5, "ABC"}}},
    {"SaveOverAnExistingFile", small_disk, false,
     {{Op::Open, 1, "HELLO"}, {Op::Error, 15, message(63, "FILE EXISTS")},
      {Op::Open, 0, "HELLO"}, {Op::Read, 0, bytes_of(kHello)}}},
    {"ReplaceWithAt", small_disk, false,
     {{Op::Open, 1, "@0:HELLO"}, {Op::Write, 1, "XYZ"}, {Op::Close, 1, ""}, {Op::Error, 15, ok()},
      {Op::Open, 0, "HELLO"}, {Op::Read, 0, "XYZ"}}},
    {"AnEmptyFileHoldsACarriageReturn", blank_disk, false,
     {{Op::Open, 1, "EMPTY"}, {Op::Close, 1, ""}, {Op::Open, 0, "EMPTY"}, {Op::Read, 0, "\r"}}},
    {"SaveOnAWriteProtectedDisk", blank_disk, true,
     {{Op::Open, 1, "NEW"}, {Op::Error, 15, message(26, "WRITE PROTECT ON")}}},
    {"SaveWithAPattern", blank_disk, false,
     {{Op::Open, 1, "NEW*"}, {Op::Error, 15, message(33, "SYNTAX ERROR")}}},
};

// --- The drive's bus calls ---------------------------------------------------

struct BusPath {
    TempDir dir;
    Drive1541 drive;
    KernalBus bus{drive};

    explicit BusPath(const Exchange& e)
    {
        std::string error;
        const std::vector<uint8_t> image = e.disk();
        write_file(dir.file("disk.d64"), bytes_of(image));
        EXPECT_TRUE(drive_insert_file(drive, dir.file("disk.d64"), e.write_protect, error)) << error;
    }
    void open(int sa, const std::string& name) { kernal_open(bus, sa, name); }
    std::string read(int sa, size_t count) { return kernal_read(bus, sa, int(count)); }
    void write(int sa, const std::string& bytes) { kernal_print(bus, sa, bytes); }
    void close(int sa) { kernal_close(bus, sa); }
    std::string error() { return error_channel(bus); }
};

// --- The served KERNAL, from a program on the C64 ------------------------------

struct ServedPath {
    TempDir dir;
    Drive1541 drive;
    MachineRig rig{MachineOptions{}, nullptr, &drive};
    DataArea data{rig.m};
    bool command_open = false;

    explicit ServedPath(const Exchange& e)
    {
        std::string error;
        write_file(dir.file("disk.d64"), bytes_of(e.disk()));
        EXPECT_TRUE(drive_insert_file(drive, dir.file("disk.d64"), e.write_protect, error)) << error;
    }
    // The logical file number is the secondary address plus one.
    static uint8_t lfn(int sa) { return uint8_t(sa + 1); }
    void run(Asm6502& a)
    {
        a.op(op::kRts);
        rig.m.state = MachineState::running;  // each step is a program of its own
        rig.start(a, 0xC000);
        EXPECT_EQ(rig.run(), MachineState::returned) << rig.m.stop_message;
    }
    void open(int sa, const std::string& name)
    {
        Asm6502 a{0xC000};
        emit_open(a, lfn(sa), uint8_t(sa), data.put(name));
        run(a);
    }
    // Reads in runs of up to 255 bytes, as GET# does one byte at a time.
    std::string read(int sa, size_t count)
    {
        std::string got;
        while (got.size() < count) {
            const size_t n = std::min<size_t>(255, count - got.size());
            Asm6502 a{0xC000};
            emit_read_bytes(a, "byte", lfn(sa), 0xC400, uint8_t(n));
            run(a);
            got.append(reinterpret_cast<const char*>(rig.m.ram + 0xC400), n);
        }
        return got;
    }
    void write(int sa, const std::string& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += 255) {
            const std::string part = bytes.substr(at, 255);
            for (size_t i = 0; i < part.size(); i++) rig.m.ram[0xC400 + i] = uint8_t(part[i]);
            Asm6502 a{0xC000};
            emit_write_bytes(a, "byte", lfn(sa), 0xC400, uint8_t(part.size()));
            run(a);
        }
    }
    void close(int sa)
    {
        Asm6502 a{0xC000};
        emit_close(a, lfn(sa));
        run(a);
    }
    std::string error()
    {
        Asm6502 a{0xC000};
        if (!command_open) emit_open(a, lfn(15), 15, data.put(""));
        command_open = true;
        emit_read_line(a, "line", lfn(15), 0xC400);
        run(a);
        return line_at(rig.m, 0xC400);
    }
};

// --- The serial lines, at the line level ------------------------------------

struct LinePath {
    TempDir dir;
    SerialHost host;

    explicit LinePath(const Exchange& e)
    {
        std::string error;
        write_file(dir.file("disk.d64"), bytes_of(e.disk()));
        EXPECT_TRUE(drive_insert_file(*host.drive, dir.file("disk.d64"), e.write_protect, error)) << error;
    }
    void open(int sa, const std::string& name) { lines_open(host, sa, name); }
    std::string read(int sa, size_t count) { return lines_read(host, sa, count); }
    void write(int sa, const std::string& bytes) { lines_print(host, sa, bytes); }
    void close(int sa) { lines_close(host, sa); }
    std::string error() { return lines_error_channel(host); }
};

template <class Path>
void run_exchange(const Exchange& e)
{
    Path path(e);
    for (size_t i = 0; i < e.steps.size(); i++) {
        const Step& s = e.steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        switch (s.op) {
        case Op::Open: path.open(s.sa, s.text); break;
        case Op::Read: EXPECT_EQ(path.read(s.sa, s.text.size()), s.text); break;
        case Op::Write: path.write(s.sa, s.text); break;
        case Op::Close: path.close(s.sa); break;
        case Op::Error: EXPECT_EQ(path.error(), s.text); break;
        }
    }
}

void PrintTo(const Exchange& e, std::ostream* out) { *out << e.name; }

class DosExchangeTest : public testing::TestWithParam<Exchange> {};

TEST_P(DosExchangeTest, ThroughTheBusCalls) { run_exchange<BusPath>(GetParam()); }
TEST_P(DosExchangeTest, ThroughTheServedKernal) { run_exchange<ServedPath>(GetParam()); }
TEST_P(DosExchangeTest, OnTheSerialLines) { run_exchange<LinePath>(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Table, DosExchangeTest, testing::ValuesIn(kExchanges),
                         [](const testing::TestParamInfo<Exchange>& info) { return std::string(info.param.name); });

// The served KERNAL's SAVE routine itself (SETLFS, SETNAM, SAVE): the file
// on the disk holds the load address and the bytes, and reads back by name.
TEST(DosExchangeTest, TheServedSaveRoutineSavesByName)
{
    Exchange blank{"", blank_disk, false, {}};
    ServedPath path(blank);
    const std::string body = "SAVED BY THE KERNAL";
    for (size_t i = 0; i < body.size(); i++) path.rig.m.ram[0x2000 + i] = uint8_t(body[i]);
    const DataArea::Text name = path.data.put("0:KEPT");
    const uint16_t end = uint16_t(0x2000 + body.size());
    Asm6502 a{0xC000};
    a.op(op::kLdaImm, 1).op(op::kLdxImm, 8).op(op::kLdyImm, 0).op16(op::kJsr, kSetlfs);
    a.op(op::kLdaImm, name.length).op(op::kLdxImm, uint8_t(name.address)).op(op::kLdyImm, uint8_t(name.address >> 8));
    a.op16(op::kJsr, kSetnam);
    a.op(op::kLdaImm, 0x00).op(op::kStaZp, 0xFB).op(op::kLdaImm, 0x20).op(op::kStaZp, 0xFC);
    a.op(op::kLdaImm, 0xFB).op(op::kLdxImm, uint8_t(end)).op(op::kLdyImm, uint8_t(end >> 8)).op16(op::kJsr, kSave);
    path.run(a);
    EXPECT_EQ(path.error(), ok());
    path.open(2, "KEPT,P");
    EXPECT_EQ(path.read(2, body.size() + 2), std::string("\x00\x20", 2) + body);
}

}  // namespace
