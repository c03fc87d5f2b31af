// SPDX-License-Identifier: GPL-3.0-or-later
// The command channel as a program on the C64 meets it: commands sent as the
// OPEN name or printed to it run when it is unlistened, and its message is
// read in the drive's own format.
#include <gtest/gtest.h>

#include "drive/bus.h"
#include "tests/drive/drive_fixture.h"

namespace {

const std::string kPowerOn = message(73, "CBM DOS V2.6 1541");
const std::string kOk = message(0, " OK");

// A drive just switched on says 73; reading the message through to its
// carriage return (the only byte sent with EOI) resets it to OK.
TEST(CommandChannelTest, PowerOnMessageThenOk)
{
    Drive1541 drive;
    KernalBus bus(drive);
    std::vector<uint8_t> statuses;
    EXPECT_EQ(kernal_read(bus, 15, 64, &statuses), kPowerOn);
    ASSERT_EQ(statuses.size(), kPowerOn.size());
    for (size_t i = 0; i + 1 < statuses.size(); i++) EXPECT_EQ(statuses[i], 0) << i;
    EXPECT_EQ(statuses.back(), kStatusEoi);
    EXPECT_EQ(error_channel(bus), kOk);
    EXPECT_EQ(error_channel(bus), kOk);
}

TEST(CommandChannelTest, ResetCommandsAnswerWithThePowerOnMessage)
{
    struct Case {
        const char* command;
        bool resets;
    } cases[] = {{"UJ", true}, {"U:", true}, {"UI", true}, {"U9", true}, {"UI+", false}, {"UI-", false}};
    for (const Case& c : cases) {
        DriveFixture f;
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(command(f.bus, c.command), c.resets ? kPowerOn : kOk) << c.command;
        // A reset closes the channels.
        EXPECT_EQ(command(f.bus, "B-P 2 0"), c.resets ? message(70, "NO CHANNEL") : kOk) << c.command;
    }
}

// Another drive's power-on message in place of the DOS's own: at power-on
// and after each reset command, the OK after it as ever; one longer than a
// message can be, or with a byte that is not printable, is refused.
TEST(CommandChannelTest, AnotherDrivesPowerOnMessageReplacesTheDosOwn)
{
    const std::string other = "73,CBM DOS V3.0 1571,00,00";
    Drive1541 drive;
    KernalBus bus(drive);
    ASSERT_TRUE(drive_set_power_on_message(drive, other));
    EXPECT_EQ(error_channel(bus), other + "\r");
    EXPECT_EQ(error_channel(bus), kOk);
    for (const char* reset : {"UI", "UJ"}) EXPECT_EQ(command(bus, reset), other + "\r") << reset;
    EXPECT_FALSE(drive_set_power_on_message(drive, std::string(40, '7')));
    EXPECT_FALSE(drive_set_power_on_message(drive, "73,\x01"));
    ASSERT_TRUE(drive_set_power_on_message(drive, ""));
    EXPECT_EQ(command(bus, "UI"), kPowerOn) << "empty: the DOS's own again";
}

// The line runs at UNLISTEN, not byte by byte, whichever way it came.
TEST(CommandChannelTest, CommandsRunWhenTheChannelIsUnlistened)
{
    DriveFixture f;
    const std::string write_retries = std::string("M-W") + char(0x6A) + char(0x00) + char(1) + char(3);

    bus_listen(f.drive, kDriveDevice, kBusData | 15);
    for (char c : write_retries) bus_ciout(f.drive, uint8_t(c));
    EXPECT_EQ(f.drive.memory.ram[kReadRetries], kPowerOnReadRetries);
    bus_unlisten(f.drive);
    EXPECT_EQ(f.drive.memory.ram[kReadRetries], 3);

    kernal_open(f.bus, 15, std::string("M-W") + char(0x6A) + char(0x00) + char(1) + char(7));
    EXPECT_EQ(f.drive.memory.ram[kReadRetries], 7);
    kernal_close(f.bus, 15);
    EXPECT_EQ(f.bus.status, 0);
    EXPECT_EQ(error_channel(f.bus), kOk);
}

// Lines the DOS cannot make sense of, and what it says about each. Its
// number reader is lenient: a missing number is 0, a character that starts
// none counts as 0, and only a fifth number is a syntax error.
TEST(CommandChannelTest, BadCommandLinesGiveTheirSyntaxErrors)
{
    const std::string syntax = message(30, "SYNTAX ERROR");
    struct Case {
        std::string command;
        std::string reply;
    } cases[] = {
        {"U1", message(70, "NO CHANNEL")},  // channel 0
        {"U1:2 0 18", kOk},                 // sector 0
        {"U1:2 0 X 0", message(66, "ILLEGAL TRACK OR SECTOR")},
        {"U1:2 0 18X 0", kOk},
        {"U1:2 0 256 0", message(66, "ILLEGAL TRACK OR SECTOR")},  // the low byte: 0
        {"U1:2 0 0018 0", kOk},                                    // the last three digits
        {"U1:2 0 18 0 9", syntax},
        {"U1:2 0 18 0 0", syntax},
        {"U1:2 1 18 0", message(74, "DRIVE NOT READY")},
        {"B-P 2", kOk},
        {"B,P 2 0", syntax},
        {"BLOCK-READ 2 0 20 4", syntax},  // without a colon the word's letters are numbers
        {std::string("M-W") + char(0x6A) + char(0) + char(2) + char(1), syntax},  // one data byte of two
        {"M-R", syntax},
        {"X", message(31, "SYNTAX ERROR")},
        {"B-Z 2 0", message(31, "SYNTAX ERROR")},
        {"BREAD", message(31, "SYNTAX ERROR")},
        {"N", message(34, "SYNTAX ERROR")},
        {"N,X:NAME", message(34, "SYNTAX ERROR")},
        {"N:NAME,A*", syntax},
        {"N:NA?E,AB", syntax},
        {"N:NAME=OLD,AB", syntax},
        {"U1:2 0 18 0" + std::string(32, ' '), message(32, "SYNTAX ERROR")},
    };
    for (const Case& c : cases) {
        DriveFixture f;
        kernal_open(f.bus, 2, "#");
        EXPECT_EQ(command(f.bus, c.command), c.reply) << c.command;
        if (c.reply != kOk) {
            EXPECT_TRUE(f.logged("error " + c.reply.substr(0, 2))) << c.command;
        }
        // The next command starts afresh.
        EXPECT_EQ(command(f.bus, "U1:2 0 18 0"), kOk) << c.command;
    }
}

// Commands the drive knows but cannot run without its own CPU say so in the
// log rather than pretending to work; M-E runs once the drive's CPU is
// attached (tests/drive/drive_cpu_test.cpp).
TEST(CommandChannelTest, CommandsNeedingTheDrivesCpuAreRefused)
{
    for (const std::string& line : {std::string("M-E\x00\x05", 5), std::string("U3"), std::string("B-E 2 0 18 0")}) {
        DriveFixture f;
        EXPECT_EQ(command(f.bus, line), message(31, "SYNTAX ERROR")) << line;
        EXPECT_TRUE(f.logged("not")) << line;
    }
}

// PRINT# adds a carriage return; the DOS reads the line without it.
TEST(CommandChannelTest, AClosingCarriageReturnIsNotPartOfTheCommand)
{
    DriveFixture f;
    kernal_open(f.bus, 2, "#");
    EXPECT_EQ(command(f.bus, "U1:2 0 18 0\r"), kOk);
    EXPECT_EQ(command(f.bus, "B-P 2 7\r"), kOk);
}

// Only device 8 answers; a channel that nobody opened gives no data and the
// error 61.
TEST(CommandChannelTest, OtherDevicesAndClosedChannels)
{
    DriveFixture f;
    EXPECT_EQ(bus_listen(f.drive, 9, kBusData | 15).status, kStatusNotPresent);
    EXPECT_EQ(bus_talk(f.drive, 9, kBusData | 15).status, kStatusNotPresent);

    std::vector<uint8_t> statuses;
    kernal_read(f.bus, 3, 10, &statuses);
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses[0], kStatusEoi | kStatusTimeoutRead);
    EXPECT_EQ(error_channel(f.bus), message(61, "FILE NOT OPEN"));

    // A listener on a channel not open goes idle: the bytes are lost and the
    // error stays as it was.
    kernal_print(f.bus, 4, "LOST");
    EXPECT_EQ(error_channel(f.bus), message(0, " OK"));
}
}  // namespace
