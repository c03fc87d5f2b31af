#include "drive/dos_commands.h"

#include <cstdio>
#include <cstring>

#include "drive/command_syntax.h"
#include "drive/controller.h"
#include "drive/drive1541.h"
#include "drive/new_disk.h"
#include "image/geometry.h"

namespace {

constexpr uint8_t kCarriageReturn = 0x0D;

struct Line {
    const uint8_t* text;
    int length;      // without a closing carriage return
    int raw_length;  // with it: M-W's data may end in a byte 13
};

Line command_line(const Drive1541& drive)
{
    Line line{drive.memory.ram + kCommandLine, drive.command.length, drive.command.length};
    if (line.length > 0 && line.text[line.length - 1] == kCarriageReturn) line.length--;
    return line;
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

// Posts a block job for `buffer` and runs it; the result becomes the error
// state (a failed sector names its track and sector).
bool run_job(Drive1541& drive, int buffer, uint8_t job, int track, int sector, uint32_t& busy_us)
{
    drive.memory.ram[kJobTrackSector + 2 * buffer] = uint8_t(track);
    drive.memory.ram[kJobTrackSector + 2 * buffer + 1] = uint8_t(sector);
    drive.memory.ram[kJobCodes + buffer] = job;
    const JobDone done = controller_run_job(drive.memory, drive.disk, drive.log, buffer);
    busy_us += done.busy_us;
    const int error = error_of_job_result(done.result);
    if (error == kErrorNotReady) {
        fail(drive, error);
        return false;
    }
    if (error != kErrorOk) {
        fail(drive, error, track, sector);
        return false;
    }
    succeed(drive);
    return true;
}

// --- Block and user commands ----------------------------------------------

enum class BlockOp { ReadWhole, ReadCounted, WriteWhole, WriteCounted };

// U1/UA and B-R read a block into the channel's buffer, U2/UB and B-W write
// it. U1 and U2 move the whole buffer; B-R takes byte 0 as the count of the
// bytes that follow it, and B-W stores that count there (the buffer pointer
// less one) before writing.
uint32_t block_transfer(Drive1541& drive, const Line& line, int word_end, BlockOp op)
{
    int p[4];  // channel, drive, track, sector
    if (parse_numbers(line.text, line.length, word_end, p, 4) != kErrorOk) return fail(drive, kErrorSyntax);
    Channel* channel = direct_channel(drive.channels, p[0]);
    if (!channel) return fail(drive, kErrorNoChannel);
    const int track = p[2], sector = p[3];
    if (!disk_sector_exists(track, sector)) return fail(drive, kErrorIllegalTrackSector, track, sector);

    const int buffer = channel->buffer;
    uint8_t* bytes = buffer_bytes(drive.memory, buffer);
    uint32_t busy_us = 0;
    const bool write = op == BlockOp::WriteWhole || op == BlockOp::WriteCounted;
    if (op == BlockOp::WriteCounted) bytes[0] = uint8_t(buffer_pointer(drive.memory, buffer) - 1);
    run_job(drive, buffer, write ? kJobWrite : kJobRead, track, sector, busy_us);
    if (write) return busy_us;
    channel->announce = false;
    if (op == BlockOp::ReadWhole) {
        set_buffer_pointer(drive.memory, buffer, 0);
        channel->last = 0xFF;
    } else {
        set_buffer_pointer(drive.memory, buffer, 1);
        channel->last = bytes[0];
    }
    return busy_us;
}

uint32_t buffer_position(Drive1541& drive, const Line& line, int word_end)
{
    int p[2];  // channel, position
    if (parse_numbers(line.text, line.length, word_end, p, 2) != kErrorOk) return fail(drive, kErrorSyntax);
    Channel* channel = direct_channel(drive.channels, p[0]);
    if (!channel) return fail(drive, kErrorNoChannel);
    set_buffer_pointer(drive.memory, channel->buffer, uint8_t(p[1]));
    channel->announce = false;
    return succeed(drive);
}

uint32_t block_command(Drive1541& drive, const Line& line)
{
    uint8_t letter = 0;
    const int word_end = block_command_word_end(line.text, line.length, letter);
    if (word_end < 0) return fail(drive, kErrorUnknownCommand);
    switch (letter) {
    case 'R': return block_transfer(drive, line, word_end, BlockOp::ReadCounted);
    case 'W': return block_transfer(drive, line, word_end, BlockOp::WriteCounted);
    case 'P': return buffer_position(drive, line, word_end);
    default:
        drive_log(drive.log, "B-%c is not emulated", letter);
        return fail(drive, kErrorUnknownCommand);
    }
}

uint32_t user_command(Drive1541& drive, const Line& line)
{
    if (line.length < 2) return fail(drive, kErrorUnknownCommand);
    constexpr int kWordEnd = 2;
    // The DOS numbers its user commands by the low four bits of the second
    // character: U1 and UA are 1, U9 and UI are 9, U: and UJ are 10.
    switch (line.text[1] & 0x0F) {
    case 1: return block_transfer(drive, line, kWordEnd, BlockOp::ReadWhole);
    case 2: return block_transfer(drive, line, kWordEnd, BlockOp::WriteWhole);
    case 9:
        // UI+ and UI- only switch the bus timing between a C64 and a VIC-20.
        if (line.length > 2 && (line.text[2] == '+' || line.text[2] == '-')) return succeed(drive);
        drive_reset(drive);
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
// the error message, up to the last one.
uint32_t memory_read(Drive1541& drive, const Line& line)
{
    if (line.length < 5) return fail(drive, kErrorSyntax);
    const uint16_t address = address_at(line);
    int count = line.length > 5 ? line.text[5] : 1;
    if (count == 0) count = 256;
    MemoryAnswer& answer = drive.memory_answer;
    for (int i = 0; i < count; i++) answer.bytes[i] = drive_memory_read(drive.memory, uint16_t(address + i));
    answer.length = count;
    answer.position = 0;
    return succeed(drive);
}

uint32_t memory_command(Drive1541& drive, const Line& line)
{
    if (line.length < 3 || line.text[1] != '-') return fail(drive, kErrorUnknownCommand);
    switch (line.text[2]) {
    case 'W': return memory_write(drive, line);
    case 'R': return memory_read(drive, line);
    default:
        drive_log(drive.log, "M-%c needs the drive's own CPU, which is not emulated", line.text[2]);
        return fail(drive, kErrorUnknownCommand);
    }
}

// --- Disk commands --------------------------------------------------------

// I: the master ID is taken from the disk and its BAM read into buffer 4.
uint32_t initialise(Drive1541& drive)
{
    drive_take_disk_id(drive);
    uint32_t busy_us = 0;
    run_job(drive, kBamBuffer, kJobRead, kDirectoryTrack, kBamSector, busy_us);
    return busy_us;
}

// N:name,id formats the disk with that ID; N:name alone writes a new BAM and
// an empty directory on a formatted disk and keeps its ID.
uint32_t new_disk(Drive1541& drive, const Line& line)
{
    const uint8_t* colon = static_cast<const uint8_t*>(std::memchr(line.text, ':', size_t(line.length)));
    if (!colon) return fail(drive, kErrorNoName);
    const uint8_t* name = colon + 1;
    const uint8_t* end = line.text + line.length;
    const uint8_t* comma = static_cast<const uint8_t*>(std::memchr(name, ',', size_t(end - name)));
    const int name_length = int((comma ? comma : end) - name);
    if (name_length == 0) return fail(drive, kErrorNoName);

    uint32_t busy_us = 0;
    if (comma) {
        if (end - comma < 3) return fail(drive, kErrorSyntax);
        const JobDone done = controller_format(drive.disk, drive.log, comma[1], comma[2]);
        busy_us += done.busy_us;
        const int error = error_of_job_result(done.result);
        if (error != kErrorOk) return busy_us + fail(drive, error);
    }
    drive_take_disk_id(drive);
    uint8_t* bam = buffer_bytes(drive.memory, kBamBuffer);
    build_empty_directory(bam);
    if (!run_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kFirstDirectorySector, busy_us)) return busy_us;
    build_new_bam(bam, name, name_length, drive.disk.header_id[0], drive.disk.header_id[1]);
    run_job(drive, kBamBuffer, kJobWrite, kDirectoryTrack, kBamSector, busy_us);
    return busy_us;
}

}  // namespace

uint32_t dos_execute_command(Drive1541& drive)
{
    const Line line = command_line(drive);
    const bool overflow = drive.command.overflow;
    drive.command = CommandInput{};
    drive.memory_answer = MemoryAnswer{};
    if (overflow) return fail(drive, kErrorLineTooLong);
    if (line.length == 0) return 0;
    switch (line.text[0]) {
    case 'I': return initialise(drive);
    case 'N': return new_disk(drive, line);
    case 'U': return user_command(drive, line);
    case 'B': return block_command(drive, line);
    case 'M': return memory_command(drive, line);
    default:
        drive_log(drive.log, "command $%02X is not supported", line.text[0]);
        return fail(drive, kErrorUnknownCommand);
    }
}

uint32_t dos_open_channel(Drive1541& drive, int channel)
{
    const Line line = command_line(drive);
    const bool overflow = drive.command.overflow;
    drive.command = CommandInput{};
    if (overflow) return fail(drive, kErrorLineTooLong);
    if (line.length == 0 || line.text[0] != '#') {
        drive_log(drive.log, "files by name are not emulated: channel %d stays closed", channel);
        channel_close(drive.channels, channel);
        return fail(drive, kErrorFileNotFound);
    }
    int wanted = -1;
    if (line.length > 1) {
        if (parse_numbers(line.text, line.length, 1, &wanted, 1) != kErrorOk) return fail(drive, kErrorSyntax);
    }
    if (!channel_open_direct(drive.channels, drive.memory, channel, wanted)) return fail(drive, kErrorNoChannel);
    return succeed(drive);
}
