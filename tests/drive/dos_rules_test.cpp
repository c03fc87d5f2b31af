// SPDX-License-Identifier: GPL-3.0-or-later
// The drive's rule table (drive/dos_rules.md) as a test table: one row per
// rule, by the rule's number, each a short scene on the bus that shows the
// rule and fails when the drive is kinder than the real DOS.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "drive/timing.h"
#include "image/geometry.h"
#include "image/sector_status.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kOk = message(0, " OK");
const std::string kNoChannel = message(70, "NO CHANNEL");

std::string memory_write_line(uint16_t address, const std::string& bytes)
{
    return std::string("M-W") + char(address & 0xFF) + char(address >> 8) + char(bytes.size()) + bytes;
}

bool talks(KernalBus& bus, int sa)
{
    std::vector<uint8_t> statuses;
    kernal_read(bus, sa, 1, &statuses);
    return !(statuses.at(0) & kStatusTimeoutRead);
}

std::string error_disk(const std::vector<std::pair<int, uint8_t>>& errors)
{
    return with_error_bytes(sample_disk().image(), errors);
}

const std::string kEmptyDirectory = std::string("\x00\xff", 2) + std::string(254, '\0');

void initialise_frees_every_data_channel()
{
    DriveFixture f;
    for (int sa : {0, 2, 14}) kernal_open(f.bus, sa, "#");
    EXPECT_EQ(command(f.bus, "I"), kOk);
    for (int sa : {0, 2, 14}) EXPECT_FALSE(talks(f.bus, sa)) << sa;
}

void new_with_an_id_frees_one_to_fourteen()
{
    DriveFixture f;
    for (int sa : {0, 1, 14}) kernal_open(f.bus, sa, "#");
    EXPECT_EQ(command(f.bus, "N:NAME,XY"), kOk);
    EXPECT_TRUE(talks(f.bus, 0));
    EXPECT_FALSE(talks(f.bus, 1));
    EXPECT_FALSE(talks(f.bus, 14));
}

void new_without_an_id_initialises_and_clears_the_directory()
{
    DriveFixture f;
    kernal_open(f.bus, 0, "#");
    EXPECT_EQ(command(f.bus, "N:NAME"), kOk);
    EXPECT_FALSE(talks(f.bus, 0));
    EXPECT_FALSE(f.logged("format"));
    EXPECT_EQ(sector_of(f.file(), 18, 1), kEmptyDirectory);
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "AB");
}

void validate_initialises_first()
{
    DriveFixture f;
    kernal_open(f.bus, 0, "#");
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, "V"), kOk);
    EXPECT_FALSE(talks(f.bus, 0));
    EXPECT_FALSE(talks(f.bus, 2));
    EXPECT_EQ(f.file(), sample_image());  // its BAM was right already
}

void a_freed_channel_answers_no_channel()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "I");
    for (const char* line : {"U1:2 0 18 0", "U2:2 0 18 0", "B-R 2 0 18 0", "B-W 2 0 18 0", "B-P 2 0"})
        EXPECT_EQ(command(f.bus, line), kNoChannel) << line;
    EXPECT_FALSE(talks(f.bus, 2));
}

void block_commands_reach_two_to_thirteen()
{
    DriveFixture f;
    for (int sa : {1, 13, 14}) kernal_open(f.bus, sa, "#");
    EXPECT_EQ(command(f.bus, "B-P 1 0"), kNoChannel);
    EXPECT_EQ(command(f.bus, "B-P 13 0"), kOk);
    EXPECT_EQ(command(f.bus, "B-P 14 0"), kNoChannel);
}

void open_sends_the_buffer_number_then_byte_two()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#1");
    std::vector<uint8_t> page(256);
    for (int i = 0; i < 256; i++) page[size_t(i)] = uint8_t(i ^ 0x5A);
    std::copy(page.begin(), page.end(), buffer_bytes(f.drive.memory, 1));
    const std::string want = {'\x01', char(page[2]), char(page[3])};
    EXPECT_EQ(kernal_read(f.bus, 2, 3), want);
    kernal_open(f.bus, 3, "#4");
    EXPECT_EQ(error_channel(f.bus), kNoChannel);
}

void a_read_wraps_after_the_last_byte_mark()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    const std::string block = read_block(f.bus, 2, 18, 0);
    ASSERT_EQ(block.size(), 256u);
    std::vector<uint8_t> statuses;
    EXPECT_EQ(kernal_read(f.bus, 2, 300, &statuses), block.substr(1));
    EXPECT_EQ(statuses.back(), kStatusEoi);
}

void u1_gives_the_whole_block()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    std::vector<uint8_t> statuses;
    EXPECT_EQ(command(f.bus, "U1:2 0 17 3"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 300, &statuses), sector_of(sample_image(), 17, 3));
    EXPECT_EQ(statuses.back(), kStatusEoi);
}

void block_read_gives_the_bytes_byte_zero_counts()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    std::string block(256, 'Z');
    block[0] = 3;
    write_block(f.bus, 2, 20, 4, block);
    EXPECT_EQ(command(f.bus, "B-R 2 0 20 4"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 300), "ZZZ");
}

void a_failed_read_leaves_the_channel_as_it_was()
{
    DriveFixture f(error_disk({{sector_index(17, 3), 3}}));
    kernal_open(f.bus, 2, "#");
    const std::string before = read_block(f.bus, 2, 18, 0);
    std::string reply;
    EXPECT_EQ(read_block(f.bus, 2, 17, 3, &reply), before.substr(1));
    EXPECT_EQ(reply, message(21, "READ ERROR", 17, 3));
}

void a_failed_read_keeps_or_decodes_the_buffer()
{
    const std::string image = sample_image();
    for (uint8_t error_byte : {uint8_t(2), uint8_t(5)}) {
        DriveFixture f(error_disk({{sector_index(17, 3), error_byte}}));
        kernal_open(f.bus, 2, "#");
        read_block(f.bus, 2, 18, 0);
        command(f.bus, "U1:2 0 17 3");
        EXPECT_EQ(command(f.bus, "B-P 2 0"), kOk);
        const std::string want = error_byte == 5 ? sector_of(image, 17, 3) : sector_of(image, 18, 0);
        EXPECT_EQ(kernal_read(f.bus, 2, 256), want) << int(error_byte);
    }
}

void buffer_pointer_holds_its_byte_ready()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    const std::string block = read_block(f.bus, 2, 18, 0);
    EXPECT_EQ(command(f.bus, "B-P 2 250"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 300), block.substr(250));
}

void block_write_counts_its_bytes()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "B-P 2 1");
    kernal_print(f.bus, 2, "AB");
    EXPECT_EQ(command(f.bus, "B-W 2 0 20 4"), kOk);
    EXPECT_EQ(sector_of(f.file(), 20, 4).substr(0, 3), "\x02" "AB");
    command(f.bus, "B-P 2 0");
    EXPECT_EQ(command(f.bus, "B-W 2 0 20 5"), kOk);
    EXPECT_EQ(sector_of(f.file(), 20, 5)[0], '\x01');
}

void the_command_size_drops_carriage_returns()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    const std::string block = read_block(f.bus, 2, 18, 0);
    EXPECT_EQ(command(f.bus, "B-P 2 7\r"), kOk);
    EXPECT_EQ(kernal_read(f.bus, 2, 1), block.substr(7, 1));
    EXPECT_EQ(command(f.bus, "B-P 2 7\r9"), kOk);  // ends at the carriage return: 7, not 79
    EXPECT_EQ(kernal_read(f.bus, 2, 1), block.substr(7, 1));
    EXPECT_EQ(command(f.bus, "B-P 2 7" + std::string(34, ' ') + "\r"), kOk);  // 41 bytes
    EXPECT_EQ(command(f.bus, "B-P 2 7" + std::string(35, ' ')), message(32, "SYNTAX ERROR"));
}

void the_command_line_is_cleared_after_a_command()
{
    DriveFixture f;
    command(f.bus, "U1:2 0 18 0");
    // The M-R stands in its first six bytes.
    EXPECT_EQ(memory_read(f.bus, 0x0206, 5), std::string(5, '\0'));
}

void new_takes_the_two_bytes_after_the_first_comma()
{
    struct Case {
        const char* command;
        std::string id;
    } cases[] = {{"N:NAME,XY,Z", "XY"}, {"N:NAME,X", std::string("X\0", 2)}, {"N:NAME,\rY", "AB"}};
    for (const Case& c : cases) {
        DriveFixture f;
        EXPECT_EQ(command(f.bus, c.command), kOk) << c.command;
        EXPECT_EQ(memory_read(f.bus, 0x0012, 2), c.id) << c.command;
    }
}

void new_refuses_patterns()
{
    for (const char* line : {"N:NAME,A*", "N:N?ME,AB", "N:A=B,CD"}) {
        DriveFixture f;
        EXPECT_EQ(command(f.bus, line), message(30, "SYNTAX ERROR")) << line;
        EXPECT_EQ(f.file(), sample_image()) << line;
    }
    DriveFixture f;
    EXPECT_EQ(command(f.bus, "N,X:NAME"), message(34, "SYNTAX ERROR"));
}

void the_master_id_stays_when_track_18_has_no_header()
{
    std::vector<std::pair<int, uint8_t>> errors;
    for (int s = 0; s < 19; s++) errors.push_back({sector_index(18, s), 2});
    DriveFixture f(error_disk(errors));
    command(f.bus, memory_write_line(0x0012, "QQ"));
    EXPECT_EQ(command(f.bus, "I"), message(20, "READ ERROR", 18, 0));
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "QQ");
}

void the_bam_stays_in_ram()
{
    DriveFixture f;
    command(f.bus, "N:FRESH,XY");
    const std::string fresh = sector_of(f.file(), 18, 0);
    kernal_open(f.bus, 2, "#");
    write_block(f.bus, 2, 18, 0, sector_of(sample_image(), 18, 0));
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), fresh);
    command(f.bus, "I");
    EXPECT_EQ(memory_read(f.bus, 0x0700, 0), sector_of(sample_image(), 18, 0));
}

uint32_t failing_read_us(const std::string& image, uint8_t count, const std::string& before = "")
{
    DriveFixture f(image);
    kernal_open(f.bus, 2, "#");
    command(f.bus, memory_write_line(0x006A, std::string(1, char(count))));
    command(f.bus, "U1:2 0 18 1");
    if (!before.empty()) command(f.bus, before);
    command(f.bus, "U1:2 0 18 0");
    return f.bus.last_unlisten_us - kDriveTiming.serial_byte_us;
}

void write_protect_id_mismatch_and_no_disk_are_not_retried()
{
    const std::string good = error_disk({});
    EXPECT_EQ(failing_read_us(good, 5, memory_write_line(0x0012, "ZZ")), kDriveTiming.revolution_us / 2);
    EXPECT_EQ(failing_read_us(error_disk({{sector_index(18, 0), 15}}), 5), 0u);
}

void the_retry_count_sets_tries_offsets_and_bump()
{
    const std::string bad = error_disk({{sector_index(18, 0), 5}});
    const uint32_t turn = kDriveTiming.revolution_us;
    EXPECT_EQ(failing_read_us(bad, 0xC3, ""), 4 * turn);           // 1 + 3
    EXPECT_EQ(failing_read_us(bad, 0x83, "") / turn, 1u + 3 + 12);  // and four offsets of 3
    EXPECT_EQ(failing_read_us(bad, 0x43, ""), 7 * turn + bump_us() + seek_us(1, 18));  // a bump and 3 more
    DriveFixture f;
    EXPECT_EQ(memory_read(f.bus, 0x006A, 1), "\x05");
}

void the_head_steps_at_the_controllers_interrupt()
{
    EXPECT_EQ(seek_us(18, 19), (2 + 5) * 14848u);
    EXPECT_EQ(seek_us(1, 35), (68 + 5) * 14848u);
}

void the_head_settles_after_its_steps()
{
    EXPECT_EQ(seek_us(18, 18), 0u);
    EXPECT_EQ(seek_us(18, 17) - 2 * kDriveTiming.controller_interrupt_us, 5 * kDriveTiming.controller_interrupt_us);
}

void head_offsets_cost_an_interrupt_each()
{
    const std::string bad = error_disk({{sector_index(18, 0), 5}});
    EXPECT_EQ(failing_read_us(bad, 0x81) % kDriveTiming.revolution_us, 4 * kDriveTiming.controller_interrupt_us);
}

void a_bump_steps_onto_the_stop()
{
    EXPECT_EQ(bump_us(), (92 + 5) * kDriveTiming.controller_interrupt_us);
    const std::string bad = error_disk({{sector_index(18, 0), 5}});
    EXPECT_EQ(failing_read_us(bad, 0x41) - 3 * kDriveTiming.revolution_us, bump_us() + seek_us(1, 18));
}

void a_write_is_verified_on_the_next_revolution()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    command(f.bus, "U1:2 0 18 0");
    const uint32_t read = f.bus.last_unlisten_us;
    command(f.bus, "U2:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us - read, kDriveTiming.revolution_us);
}

void the_motor_spins_up_and_runs_on()
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    command(f.bus, "U1:2 0 18 0");
    const uint32_t first = f.bus.last_unlisten_us;
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(first - f.bus.last_unlisten_us, kDriveTiming.spin_up_us);
    drive_pass_time(f.drive, motor_run_on_us() + 1);
    command(f.bus, "U1:2 0 18 0");
    EXPECT_EQ(f.bus.last_unlisten_us, first);
}

void error_messages_have_their_form()
{
    Drive1541 drive;
    KernalBus bus(drive);
    EXPECT_EQ(error_channel(bus), message(73, "CBM DOS V2.6 1541"));
    EXPECT_EQ(error_channel(bus), kOk);
    EXPECT_EQ(command(bus, "U1:9 0 18 0"), kNoChannel);
}

void block_numbers_are_read_as_the_dos_reads_them()
{
    struct Case {
        const char* command;
        std::string reply;
    } cases[] = {
        {"U1:2 0 18", kOk},
        {"U1 2 0 0018 0", kOk},
        {"U1:2X0X18X0", kOk},
        {"U1:2 0 18 0 1", message(30, "SYNTAX ERROR")},
        {"U1:2 0 274 0", kOk},  // 274 & 255 is 18
        {"U1:2 1 18 0", message(74, "DRIVE NOT READY")},
        {"B-Q 2 0", message(31, "SYNTAX ERROR")},
    };
    for (const Case& c : cases) {
        DriveFixture f;
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(command(f.bus, c.command), c.reply) << c.command;
    }
}

void memory_read_takes_its_count_from_the_sixth_byte()
{
    DriveFixture f;
    EXPECT_EQ(memory_read(f.bus, 0x0012, 2), "AB");
    EXPECT_EQ(memory_read(f.bus, 0x0300, 0).size(), 256u);
    kernal_print(f.bus, 15, std::string("M-R") + char(0x12) + char(0));
    EXPECT_EQ(kernal_read(f.bus, 15, 300), "A");
}

void status_characters_come_from_one_table()
{
    for (uint8_t error_byte : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}) {
        DriveFixture f(error_disk({{sector_index(17, 3), error_byte}}));
        kernal_open(f.bus, 2, "#");
        std::string reply;
        read_block(f.bus, 2, 17, 3, &reply);
        EXPECT_EQ(std::stoi(reply.substr(0, 2)), dos_error_of_status(status_of_image_error_byte(error_byte)))
            << int(error_byte);
    }
}


// --- Files by name ---------------------------------------------------------

std::string disk_bytes(const D64Builder& disk)
{
    return std::string(disk.image().begin(), disk.image().end());
}

std::string named_disk()
{
    D64Builder disk("FILES", "ZX");
    disk.add_file_data("HELLO", kFilePrg, {0x01, 0x08, 'H', 'I'});
    disk.add_file_data("HELP", kFileSeq, {'S', 'E', 'Q'});
    return disk_bytes(disk);
}

// The file's bytes, or the error message when the open fails.
std::string load(KernalBus& bus, const std::string& name, std::vector<uint8_t>* statuses = nullptr)
{
    kernal_open(bus, 0, name);
    const std::string opened = error_channel(bus);
    if (opened != kOk) return opened;
    std::string bytes = kernal_read(bus, 0, 100000, statuses);
    kernal_close(bus, 0);
    return bytes;
}

std::string save(KernalBus& bus, const std::string& name, const std::string& bytes)
{
    kernal_open(bus, 1, name);
    std::string opened = error_channel(bus);
    if (opened != kOk) return opened;
    kernal_print(bus, 1, bytes);
    kernal_close(bus, 1);
    return error_channel(bus);
}

void file_names_take_a_drive_a_type_and_a_mode()
{
    DriveFixture f(named_disk());
    struct Case { const char* name; const char* bytes; };
    for (const Case& c : {Case{"0:HELLO", "\x01\x08HI"}, Case{"HELLO,P,R", "\x01\x08HI"}, Case{"HELP,S", "SEQ"},
                          Case{"0:HELP,S,R", "SEQ"}}) {
        EXPECT_EQ(load(f.bus, c.name), c.bytes) << c.name;
        EXPECT_EQ(error_channel(f.bus), kOk) << c.name;
    }
    EXPECT_EQ(load(f.bus, "HELLO,S"), message(62, "FILE NOT FOUND"));
}

void patterns_match_as_the_dos_compares_names()
{
    DriveFixture f(named_disk());
    struct Case { const char* pattern; const char* found; };
    for (const Case& c : {Case{"HEL*", "\x01\x08HI"}, Case{"*", "\x01\x08HI"}, Case{"HEL?", "SEQ"},
                          Case{"H?LLO", "\x01\x08HI"}, Case{"HELLO?", nullptr}, Case{"HELL", nullptr},
                          Case{"HELLOX*", nullptr}}) {
        EXPECT_EQ(load(f.bus, c.pattern), c.found ? c.found : message(62, "FILE NOT FOUND")) << c.pattern;
    }
}

std::string listing_line(int number, const std::string& text)
{
    return std::string("\x01\x01", 2) + char(number & 0xFF) + char(number >> 8) + text + '\0';
}

void the_directory_loads_as_a_program()
{
    D64Builder disk("FILES", "ZX");
    disk.add_file_data("HELLO", kFilePrg, {1, 8});
    disk.add_file("BIGGER", kFileSeq, 12);
    DriveFixture f(disk_bytes(disk));
    const std::string pad(16 - 5, ' ');
    const std::string header = std::string("\x12\"FILES") + std::string(11, '\xA0') + "\" ZX 2A";
    const std::string hello = "   \"HELLO\"" + pad + " PRG ";
    const std::string bigger = "  \"BIGGER\"" + std::string(10, ' ') + " SEQ ";
    const int free_blocks = 664 - 13;
    const std::string expected = std::string("\x01\x04", 2) + listing_line(0, header) +
                                 listing_line(1, hello + std::string(27 - hello.size(), ' ')) +
                                 listing_line(12, bigger + std::string(27 - bigger.size(), ' ')) +
                                 listing_line(free_blocks, "BLOCKS FREE." + std::string(13, ' ')) +
                                 std::string(2, '\0');
    std::vector<uint8_t> statuses;
    EXPECT_EQ(load(f.bus, "$", &statuses), expected);
    EXPECT_EQ(statuses.back(), kStatusEoi);
    EXPECT_EQ(load(f.bus, "$0:B*"), std::string("\x01\x04", 2) + listing_line(0, header) +
                                        listing_line(12, bigger + std::string(27 - bigger.size(), ' ')) +
                                        listing_line(free_blocks, "BLOCKS FREE." + std::string(13, ' ')) +
                                        std::string(2, '\0'));
}

void a_file_is_read_along_its_links()
{
    std::vector<uint8_t> data(254 + 10);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i);
    D64Builder disk("FILES", "ZX");
    disk.add_file_data("TWO", kFilePrg, data);
    DriveFixture f(disk_bytes(disk));
    std::vector<uint8_t> statuses;
    EXPECT_EQ(load(f.bus, "TWO", &statuses), std::string(data.begin(), data.end()));
    ASSERT_EQ(statuses.size(), data.size());
    EXPECT_EQ(statuses.back(), kStatusEoi);
    EXPECT_EQ(statuses[253], 0);  // the first block's last byte goes on
}

uint8_t byte_at(const std::string& image, int track, int sector, int at)
{
    return uint8_t(sector_of(image, track, sector)[size_t(at)]);
}

bool bam_says_free(const std::string& image, int track, int sector)
{
    return byte_at(image, 18, 0, 4 * track + 1 + sector / 8) & (1 << (sector % 8));
}

void a_saved_file_takes_blocks_ten_sectors_apart()
{
    DriveFixture f(disk_bytes(D64Builder("BLANK", "BL")));
    EXPECT_EQ(save(f.bus, "SIX", std::string(254 * 5 + 5, 'x')), kOk);
    const std::string image = f.file();
    // Past the track's end the count goes round, one less: 20 + 10 - 21 - 1
    // and 18 + 10 - 21 - 1.
    const int chain[][2] = {{17, 0}, {17, 10}, {17, 20}, {17, 8}, {17, 18}, {17, 6}};
    for (int i = 0; i < 6; i++) {
        EXPECT_FALSE(bam_says_free(image, chain[i][0], chain[i][1])) << i;
        if (i < 5) {
            EXPECT_EQ(byte_at(image, chain[i][0], chain[i][1], 0), chain[i + 1][0]) << i;
            EXPECT_EQ(byte_at(image, chain[i][0], chain[i][1], 1), chain[i + 1][1]) << i;
        }
    }
    EXPECT_EQ(byte_at(image, 17, 6, 0), 0);
    EXPECT_EQ(byte_at(image, 17, 6, 1), 2 + 5 - 1);  // the last block's last byte
    EXPECT_EQ(byte_at(image, 18, 0, 4 * 17), 21 - 6);
    // The next file starts at the first free sector of the track.
    EXPECT_EQ(save(f.bus, "TWO", std::string(254 * 2, 'y')), kOk);
    EXPECT_EQ(byte_at(f.file(), 17, 1, 0), 17);
    EXPECT_EQ(byte_at(f.file(), 17, 1, 1), 11);
}

void the_entry_is_closed_when_the_file_is()
{
    DriveFixture f(disk_bytes(D64Builder("BLANK", "BL")));
    kernal_open(f.bus, 1, "OPEN");
    kernal_print(f.bus, 1, "abc");
    const std::string open_entry = sector_of(f.file(), 18, 1).substr(0, 32);
    EXPECT_EQ(uint8_t(open_entry[2]), 0x02);  // no closed bit: a splat file
    EXPECT_EQ(open_entry.substr(5, 4), "OPEN");
    EXPECT_TRUE(bam_says_free(f.file(), 17, 0));  // the BAM waits for the close
    DriveFixture g(f.file());
    EXPECT_EQ(load(g.bus, "OPEN"), message(60, "WRITE FILE OPEN"));
    kernal_close(f.bus, 1);
    const std::string closed = sector_of(f.file(), 18, 1).substr(0, 32);
    EXPECT_EQ(uint8_t(closed[2]), 0x82);
    EXPECT_EQ(uint8_t(closed[3]), 17);
    EXPECT_EQ(uint8_t(closed[30]), 1);
    EXPECT_FALSE(bam_says_free(f.file(), 17, 0));
}

void replacing_frees_the_old_chain_on_close()
{
    D64Builder disk("FILES", "ZX");
    disk.add_file("OLD", kFilePrg, 3);
    const uint8_t old_track = disk.entry(0)[3], old_sector = disk.entry(0)[4];
    DriveFixture f(disk_bytes(disk));
    EXPECT_EQ(save(f.bus, "@0:OLD", "new"), kOk);
    const std::string image = f.file();
    EXPECT_TRUE(bam_says_free(image, old_track, old_sector));
    const std::string entry = sector_of(image, 18, 1).substr(0, 32);
    EXPECT_EQ(uint8_t(entry[2]), 0x82);
    EXPECT_EQ(uint8_t(entry[30]), 1);
    EXPECT_FALSE(bam_says_free(image, uint8_t(entry[3]), uint8_t(entry[4])));
    EXPECT_EQ(load(f.bus, "OLD"), "new");
}

void a_full_directory_block_gets_one_three_sectors_on()
{
    D64Builder disk("FILES", "ZX");
    for (int i = 0; i < 8; i++) disk.add_file_data("F" + std::to_string(i), kFilePrg, {1});
    DriveFixture f(disk_bytes(disk));
    EXPECT_EQ(save(f.bus, "NINTH", "9"), kOk);
    EXPECT_EQ(byte_at(f.file(), 18, 1, 0), 18);
    EXPECT_EQ(byte_at(f.file(), 18, 1, 1), 4);
    EXPECT_EQ(sector_of(f.file(), 18, 4).substr(5, 5), "NINTH");
    EXPECT_EQ(load(f.bus, "NINTH"), "9");
}

void saves_fail_as_the_dos_reports()
{
    {
        DriveFixture f(named_disk());
        EXPECT_EQ(save(f.bus, "HELLO", "x"), message(63, "FILE EXISTS"));
        // The SAVE routine goes on with its data and close: the error stays.
        kernal_open(f.bus, 1, "HELLO");
        kernal_print(f.bus, 1, "\x01\x08data");
        kernal_close(f.bus, 1);
        EXPECT_EQ(error_channel(f.bus), message(63, "FILE EXISTS"));
    }
    {
        DriveFixture f(disk_bytes(D64Builder("BLANK", "BL")), true);
        EXPECT_EQ(save(f.bus, "NEW", "x"), message(26, "WRITE PROTECT ON"));
    }
    {
        // 664 blocks free: a file of 665 blocks runs out.
        DriveFixture f(disk_bytes(D64Builder("BLANK", "BL")));
        EXPECT_EQ(save(f.bus, "HUGE", std::string(254 * 665, 'z')), message(72, "DISK FULL"));
    }
}

struct Rule {
    const char* number;  // the row in drive/dos_rules.md
    const char* name;
    void (*check)();
};

const Rule kRules[] = {
    {"1", "InitialiseFreesEveryDataChannel", initialise_frees_every_data_channel},
    {"2", "NewWithAnIdFreesOneToFourteen", new_with_an_id_frees_one_to_fourteen},
    {"3", "NewWithoutAnIdInitialisesAndClearsTheDirectory", new_without_an_id_initialises_and_clears_the_directory},
    {"3a", "ValidateInitialisesFirst", validate_initialises_first},
    {"4", "AFreedChannelAnswersNoChannel", a_freed_channel_answers_no_channel},
    {"5", "BlockCommandsReachTwoToThirteen", block_commands_reach_two_to_thirteen},
    {"6", "OpenSendsTheBufferNumberThenByteTwo", open_sends_the_buffer_number_then_byte_two},
    {"7", "AReadWrapsAfterTheLastByteMark", a_read_wraps_after_the_last_byte_mark},
    {"8", "U1GivesTheWholeBlock", u1_gives_the_whole_block},
    {"9", "BlockReadGivesTheBytesByteZeroCounts", block_read_gives_the_bytes_byte_zero_counts},
    {"10", "AFailedReadLeavesTheChannelAsItWas", a_failed_read_leaves_the_channel_as_it_was},
    {"11", "AFailedReadKeepsOrDecodesTheBuffer", a_failed_read_keeps_or_decodes_the_buffer},
    {"12", "BufferPointerHoldsItsByteReady", buffer_pointer_holds_its_byte_ready},
    {"13", "BlockWriteCountsItsBytes", block_write_counts_its_bytes},
    {"14", "TheCommandSizeDropsCarriageReturns", the_command_size_drops_carriage_returns},
    {"15", "TheCommandLineIsClearedAfterACommand", the_command_line_is_cleared_after_a_command},
    {"16", "NewTakesTheTwoBytesAfterTheFirstComma", new_takes_the_two_bytes_after_the_first_comma},
    {"17", "NewRefusesPatterns", new_refuses_patterns},
    {"18", "TheMasterIdStaysWhenTrack18HasNoHeader", the_master_id_stays_when_track_18_has_no_header},
    {"19", "TheBamStaysInRam", the_bam_stays_in_ram},
    {"20", "WriteProtectIdMismatchAndNoDiskAreNotRetried", write_protect_id_mismatch_and_no_disk_are_not_retried},
    {"21", "TheRetryCountSetsTriesOffsetsAndBump", the_retry_count_sets_tries_offsets_and_bump},
    {"22", "TheHeadStepsAtTheControllersInterrupt", the_head_steps_at_the_controllers_interrupt},
    {"23", "TheHeadSettlesAfterItsSteps", the_head_settles_after_its_steps},
    {"24", "HeadOffsetsCostAnInterruptEach", head_offsets_cost_an_interrupt_each},
    {"25", "ABumpStepsOntoTheStop", a_bump_steps_onto_the_stop},
    {"26", "AWriteIsVerifiedOnTheNextRevolution", a_write_is_verified_on_the_next_revolution},
    {"27", "TheMotorSpinsUpAndRunsOn", the_motor_spins_up_and_runs_on},
    {"28", "ErrorMessagesHaveTheirForm", error_messages_have_their_form},
    {"28a", "BlockNumbersAreReadAsTheDosReadsThem", block_numbers_are_read_as_the_dos_reads_them},
    {"29", "MemoryReadTakesItsCountFromTheSixthByte", memory_read_takes_its_count_from_the_sixth_byte},
    {"30", "StatusCharactersComeFromOneTable", status_characters_come_from_one_table},
    {"31", "FileNamesTakeADriveATypeAndAMode", file_names_take_a_drive_a_type_and_a_mode},
    {"32", "PatternsMatchAsTheDosComparesNames", patterns_match_as_the_dos_compares_names},
    {"33", "TheDirectoryLoadsAsAProgram", the_directory_loads_as_a_program},
    {"34", "AFileIsReadAlongItsLinks", a_file_is_read_along_its_links},
    {"35", "ASavedFileTakesBlocksTenSectorsApart", a_saved_file_takes_blocks_ten_sectors_apart},
    {"36", "TheEntryIsClosedWhenTheFileIs", the_entry_is_closed_when_the_file_is},
    {"37", "ReplacingFreesTheOldChainOnClose", replacing_frees_the_old_chain_on_close},
    {"38", "AFullDirectoryBlockGetsOneThreeSectorsOn", a_full_directory_block_gets_one_three_sectors_on},
    {"39", "SavesFailAsTheDosReports", saves_fail_as_the_dos_reports},
};

void PrintTo(const Rule& rule, std::ostream* out)
{
    *out << "rule " << rule.number;
}

class DosRuleTest : public testing::TestWithParam<Rule> {};

TEST_P(DosRuleTest, Holds)
{
    GetParam().check();
}

INSTANTIATE_TEST_SUITE_P(Table, DosRuleTest, testing::ValuesIn(kRules), [](const testing::TestParamInfo<Rule>& info) {
    return std::string("Rule") + info.param.number + "_" + info.param.name;
});

}  // namespace
