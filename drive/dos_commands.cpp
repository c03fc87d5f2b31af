// SPDX-License-Identifier: GPL-3.0-or-later
#include "drive/dos_commands.h"

#include <cstdio>
#include <cstring>

#include "drive/command_syntax.h"
#include "drive/controller.h"
#include "drive/drive1541.h"
#include "drive/dos_steps.h"
#include "drive/file_channels.h"
#include "drive/validate.h"
#include "drive/new_disk.h"
#include "image/geometry.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;
// The longest command the DOS takes, once a closing carriage return is
// dropped; the line in RAM holds one byte more.
constexpr int kLongestCommand = kCommandLineSize - 1;

struct Line {
    const uint8_t* text;
    int length;      // the command's size as the DOS takes it
    int raw_length;  // every byte stored: M-W's data may end in a byte 13
};

// A carriage return as the last byte is not part of the command; failing
// that, one as the second-to-last byte ends the command, and the byte after
// it is dropped as well.
Line command_line(const Drive1541& drive)
{
    Line line{drive.memory.ram + kCommandLine, drive.command.length, drive.command.length};
    if (line.raw_length >= 2) {
        if (line.text[line.raw_length - 1] == kCarriageReturn)
            line.length = line.raw_length - 1;
        else if (line.text[line.raw_length - 2] == kCarriageReturn)
            line.length = line.raw_length - 2;
    }
    return line;
}

// After every command the line in RAM is cleared, so that a command that
// reads past its end finds zeros.
void clear_command_line(Drive1541& drive)
{
    std::memset(drive.memory.ram + kCommandLine, 0, size_t(kLongestCommand));
    drive.command = CommandInput{};
}

uint32_t fail(Drive1541& drive, int code, int track = 0, int sector = 0)
{
    dos_set_error(drive.error, drive.log, code, track, sector);
    return 0;
}

uint32_t succeed(Drive1541& drive)
{
    dos_set_error(drive.error, drive.log, kErrorOk);
    return 0;
}

// --- Block and user commands ----------------------------------------------

// The direct-access channel a block or user command names: only secondary
// addresses 2 to 13 reach one.
Channel* block_channel(Drive1541& drive, int secondary)
{
    if (secondary < kFirstBlockChannel || secondary > kLastBlockChannel) return nullptr;
    return direct_channel(drive.channels, secondary);
}

enum class BlockOp { ReadWhole, ReadCounted, WriteWhole, WriteCounted };

// U1/UA and B-R read a block into the channel's buffer, U2/UB and B-W write
// it. U1 and U2 move the whole buffer; B-R takes byte 0 as the pointer of
// the last byte to read, and B-W stores there the buffer pointer less one
// (at least 1) before writing. A read that fails leaves the channel as it
// was: its pointer, its last-byte mark and the byte it sends next.
uint32_t block_transfer(Drive1541& drive, const Line& line, BlockOp op)
{
    Parameters p;  // channel, drive, track, sector
    if (read_parameters(line.text, line.length, p) != kErrorOk) return fail(drive, kErrorSyntax);
    Channel* channel = block_channel(drive, p.values[0]);
    if (!channel) return fail(drive, kErrorNoChannel);
    const int track = p.values[2], sector = p.values[3];
    if (!disk_sector_exists(track, sector)) return fail(drive, kErrorIllegalTrackSector, track, sector);
    // The controller has no drive 1: an odd drive number is a drive not there.
    if (p.values[1] & 1) return fail(drive, kErrorNotReady);

    const int buffer = channel->buffer;
    uint8_t* bytes = buffer_bytes(drive.memory, buffer);
    uint32_t busy_us = 0;
    const bool write = op == BlockOp::WriteWhole || op == BlockOp::WriteCounted;
    if (op == BlockOp::WriteCounted) {
        const uint8_t pointer = buffer_pointer(drive.memory, buffer);
        bytes[0] = pointer < 2 ? 1 : uint8_t(pointer - 1);
        set_buffer_pointer(drive.memory, buffer, 1);
    }
    if (!dos_job(drive, buffer, write ? kJobWrite : kJobRead, track, sector, busy_us)) return busy_us;
    switch (op) {
    case BlockOp::ReadWhole:
        set_buffer_pointer(drive.memory, buffer, 0);
        channel->last = 0xFF;
        break;
    case BlockOp::ReadCounted:
        set_buffer_pointer(drive.memory, buffer, 1);
        channel->last = bytes[0];
        break;
    case BlockOp::WriteWhole: return busy_us;
    case BlockOp::WriteCounted: break;
    }
    channel_take_byte_at_pointer(*channel, drive.memory);
    return busy_us;
}

uint32_t buffer_position(Drive1541& drive, const Line& line)
{
    Parameters p;  // channel, position
    if (read_parameters(line.text, line.length, p) != kErrorOk) return fail(drive, kErrorSyntax);
    Channel* channel = block_channel(drive, p.values[0]);
    if (!channel) return fail(drive, kErrorNoChannel);
    set_buffer_pointer(drive.memory, channel->buffer, p.values[1]);
    channel_take_byte_at_pointer(*channel, drive.memory);
    return succeed(drive);
}

uint32_t block_command(Drive1541& drive, const Line& line)
{
    uint8_t letter = 0;
    const int error = block_command_letter(line.text, line.length, letter);
    if (error != kErrorOk) return fail(drive, error);
    switch (letter) {
    case 'R': return block_transfer(drive, line, BlockOp::ReadCounted);
    case 'W': return block_transfer(drive, line, BlockOp::WriteCounted);
    case 'P': return buffer_position(drive, line);
    default:
        drive_log(drive.log, "B-%c is not emulated", letter);
        return fail(drive, kErrorUnknownCommand);
    }
}

uint32_t user_command(Drive1541& drive, const Line& line)
{
    if (line.length < 2) return fail(drive, kErrorUnknownCommand);
    // The DOS numbers its user commands by the low four bits of the second
    // character: U1 and UA are 1, U9 and UI are 9, U: and UJ are 10.
    switch (line.text[1] & 0x0F) {
    case 1: return block_transfer(drive, line, BlockOp::ReadWhole);
    case 2: return block_transfer(drive, line, BlockOp::WriteWhole);
    case 9:
        // UI+ and UI- only switch the bus timing between a C64 and a VIC-20.
        if (line.length > 2 && (line.text[2] == '+' || line.text[2] == '-')) return succeed(drive);
        drive_restart(drive);
        return 0;
    case 10:
        drive_reset(drive);
        return 0;
    case 3: case 4: case 5: case 6: case 7: case 8:
        drive_log(drive.log, "U%c needs the drive's own CPU, which is not emulated", line.text[1]);
        return fail(drive, kErrorUnknownCommand);
    default:
        drive_log(drive.log, "U%c is not a user command", line.text[1]);
        return fail(drive, kErrorUnknownCommand);
    }
}

// --- Memory commands ------------------------------------------------------

uint16_t address_at(const Line& line)
{
    return uint16_t(line.text[3] | (line.text[4] << 8));
}

// M-W lo hi count data...: the count is binary, so the data may end in a
// byte 13; fewer data bytes than the count is a syntax error, not a write of
// whatever the line buffer held before.
uint32_t memory_write(Drive1541& drive, const Line& line)
{
    constexpr int kData = 6;
    if (line.raw_length < kData) return fail(drive, kErrorSyntax);
    const uint16_t address = address_at(line);
    const int count = line.text[5];
    if (line.raw_length - kData < count) return fail(drive, kErrorSyntax);
    char hex[3 * 36 + 1] = "";
    for (int i = 0; i < count; i++) {
        const uint16_t at = uint16_t(address + i);
        if (!drive_memory_write(drive.memory, at, line.text[kData + i]))
            drive_log(drive.log, "memory write to $%04X is outside the drive's RAM and ignored", at);
        std::snprintf(hex + 3 * i, 4, " %02X", line.text[kData + i]);
    }
    drive_log(drive.log, "memory write $%04X:%s", address, hex);
    return succeed(drive);
}

// M-R lo hi [count]: the bytes are read from the command channel instead of
// the error message, up to the last one. The count is taken only when the
// command's size is 6 or more, so a count of 13 alone is dropped as a
// closing carriage return and one byte is read.
uint32_t memory_read(Drive1541& drive, const Line& line)
{
    if (line.raw_length < 5) return fail(drive, kErrorSyntax);
    const uint16_t address = address_at(line);
    int count = line.length > 5 ? line.text[5] : 1;
    if (count == 0) count = 256;
    MemoryAnswer& answer = drive.memory_answer;
    for (int i = 0; i < count; i++) answer.bytes[i] = drive_memory_read(drive.memory, uint16_t(address + i));
    answer.length = count;
    answer.position = 0;
    return succeed(drive);
}

// M-E lo hi: the DOS jumps to the address; the drive's CPU runs the code
// once the DOS has let go of the bus, and an RTS from it comes back here.
uint32_t memory_execute(Drive1541& drive, const Line& line)
{
    if (!drive.cpu_attached) {
        drive_log(drive.log, "M-E needs the drive's own CPU, which is not attached");
        return fail(drive, kErrorUnknownCommand);
    }
    if (line.raw_length < 5) return fail(drive, kErrorSyntax);
    drive.code_requested = true;
    drive.code_address = address_at(line);
    drive_log(drive.log, "memory execute $%04X", drive.code_address);
    return succeed(drive);
}

uint32_t memory_command(Drive1541& drive, const Line& line)
{
    if (line.length < 3 || line.text[1] != '-') return fail(drive, kErrorUnknownCommand);
    switch (line.text[2]) {
    case 'W': return memory_write(drive, line);
    case 'R': return memory_read(drive, line);
    case 'E': return memory_execute(drive, line);
    default: return fail(drive, kErrorUnknownCommand);
    }
}

// --- Disk commands --------------------------------------------------------

constexpr uint8_t kDosFormatType = 'A';  // BAM byte 2 on a disk of this DOS

uint32_t initialise(Drive1541& drive)
{
    uint32_t busy_us = 0;
    dos_initialise(drive, busy_us);
    return busy_us;
}

bool is_in(const Line& line, uint8_t c, int from = 0)
{
    for (int i = from; i < line.length; i++)
        if (line.text[i] == c) return true;
    return false;
}

int find(const Line& line, uint8_t c, int from = 0)
{
    for (int i = from; i < line.length; i++)
        if (line.text[i] == c) return i;
    return -1;
}

// Writes an empty directory sector and the new BAM (left in its buffer,
// where the DOS keeps it) with the master ID.
void write_new_directory(Drive1541& drive, const uint8_t* name, int name_length, uint32_t& busy_us)
{
    uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    build_empty_directory(bam);
    if (!dos_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kFirstDirectorySector, busy_us)) return;
    build_new_bam(bam, name, name_length, drive.memory.ram[kMasterDiskId], drive.memory.ram[kMasterDiskId + 1]);
    dos_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kBamSector, busy_us);
}

// N:name,id formats the disk with the two bytes after the first comma as
// its ID, whatever they are (a byte past the command's end is whatever the
// line in RAM holds there), after closing the channels 1 to 14. N:name alone,
// or with nothing after the comma, initialises the drive and writes a new
// BAM and an empty directory on the formatted disk, keeping its ID. The
// command refuses pattern characters and a second file name.
uint32_t new_disk(Drive1541& drive, const Line& line)
{
    const int colon = find(line, ':');
    const int first_comma = find(line, ',');
    if (colon < 0 || (first_comma >= 0 && first_comma < colon)) return fail(drive, kErrorNoName);
    if (is_in(line, '*') || is_in(line, '?') || is_in(line, '=')) return fail(drive, kErrorSyntax);
    const int comma = find(line, ',', colon + 1);
    const int name_end = comma < 0 ? line.length : comma;
    const uint8_t* name = line.text + colon + 1;
    const int name_length = name_end - (colon + 1);
    const int id_at = comma < 0 ? line.length : comma + 1;

    uint32_t busy_us = 0;
    if (id_at < line.length) {
        channel_close_range(drive.channels, 1, kDataChannels - 1);
        if (drive.disk.present) fill_format_buffers(drive.memory);
        const JobDone done =
            controller_format(drive.disk, drive.mechanism, drive.log, line.text[id_at], line.text[id_at + 1]);
        busy_us += done.busy_us;
        drive.format_us += done.busy_us;
        const int error = error_of_job_result(done.result);
        if (error != kErrorOk) return busy_us + fail(drive, error);
        drive_take_disk_id(drive);
    } else {
        if (!dos_initialise(drive, busy_us)) return busy_us;
        if (buffer_bytes(drive.memory, kBamBuffer)[2] != kDosFormatType)
            return busy_us + fail(drive, kErrorPowerOn, kDirectoryTrack, kBamSector);
    }
    write_new_directory(drive, name, name_length, busy_us);
    return busy_us;
}

uint32_t execute(Drive1541& drive, const Line& line)
{
    if (line.length > kLongestCommand) return fail(drive, kErrorLineTooLong);
    if (line.length == 0) return 0;
    switch (line.text[0]) {
    case 'I': return initialise(drive);
    case 'V': return dos_validate(drive);
    case 'N': return new_disk(drive, line);
    case 'U': return user_command(drive, line);
    case 'B': return block_command(drive, line);
    case 'M': return memory_command(drive, line);
    default:
        drive_log(drive.log, "command $%02X is not supported", line.text[0]);
        return fail(drive, kErrorUnknownCommand);
    }
}

uint32_t open_channel(Drive1541& drive, const Line& line, int channel)
{
    if (line.length > kLongestCommand) return fail(drive, kErrorLineTooLong);
    if (line.length == 0 || line.text[0] != '#') return file_open(drive, channel, line.text, line.length);
    // "#" takes any free buffer; "#n" reads n from the second character on.
    int wanted = -1;
    if (line.length > 1) {
        Parameters p;
        if (read_parameters_from(line.text, line.length, 1, p) != kErrorOk) return fail(drive, kErrorSyntax);
        wanted = p.values[0];
    }
    if (!channel_open_direct(drive.channels, drive.memory, channel, wanted)) return fail(drive, kErrorNoChannel);
    return succeed(drive);
}

}  // namespace

uint32_t dos_execute_command(Drive1541& drive)
{
    const Line line = command_line(drive);
    drive.memory_answer = MemoryAnswer{};
    const uint32_t busy_us = execute(drive, line);
    clear_command_line(drive);
    return busy_us;
}

uint32_t dos_open_channel(Drive1541& drive, int channel)
{
    const Line line = command_line(drive);
    const uint32_t busy_us = open_channel(drive, line, channel);
    clear_command_line(drive);
    return busy_us;
}
