// SPDX-License-Identifier: GPL-3.0-or-later
// The 1541 on the serial lines, met by a C64 side written at the line level
// as the KERNAL's serial routines drive the lines, in emulated time (one
// step per microsecond of a 1 MHz clock). The trace of the lines lets each
// exchange be checked against the bus's documented timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drive/bus.h"
#include "drive/drive1541.h"
#include "drive/drive_memory.h"
#include "drive/serial_lines.h"
#include "tests/drive/drive_fixture.h"
#include "tests/drive/serial_host.h"
#include "wires/serial_bus.h"

namespace {

using Host = SerialHost;

struct Exchange {
    const char* name;
    std::function<void(Host&)> run;
};

TEST(SerialLines, AtnIsAnsweredWithinOneMillisecondWhateverTheDriveIsDoing)
{
    Host host;
    host.wait_us(500);
    host.set(kSerialAtn | kSerialClock);
    const uint64_t start = host.now;
    ASSERT_TRUE(host.wait_for(kSerialData, false, 1000));
    EXPECT_LE(host.now - start, 1000u);
}

TEST(SerialLines, ListenWithBytesReachesTheDosAndEoiIsAcknowledgedByTheListener)
{
    Host host;
    ASSERT_EQ(host.command({0x28, 0x6F}), 0);  // LISTEN 8, data to channel 15
    host.atn_off();
    const std::string mw = std::string("M-W") + char(0x00) + char(0x05) + char(0x02) + char(0xAA);
    for (char c : mw) ASSERT_EQ(host.send(uint8_t(c), false), 0) << "byte " << int(uint8_t(c));
    const uint64_t eoi_from = host.now;
    ASSERT_EQ(host.send(0x55, true), 0);
    // The talker's pause: the drive answers it only after 200 µs or more,
    // and holds DATA for its acknowledge at least 60 µs.
    const std::vector<uint64_t> low = host.stretches(kSerialData, false, eoi_from, host.now);
    EXPECT_TRUE(std::any_of(low.begin(), low.end(), [](uint64_t us) { return us >= 60 && us < 200; }))
        << "the EOI acknowledge";
    const std::vector<uint64_t> high = host.stretches(kSerialData, true, eoi_from, host.now);
    EXPECT_TRUE(std::any_of(high.begin(), high.end(), [](uint64_t us) { return us >= 200; }))
        << "ready for data held 200 µs or more before the acknowledge";
    host.unlisten();
    EXPECT_EQ(host.drive->memory.ram[0x500], 0xAA);
    EXPECT_EQ(host.drive->memory.ram[0x501], 0x55);
}

TEST(SerialLines, TalkSendsTheErrorChannelWithEoiOnTheLastByteAtTheDocumentedBitTiming)
{
    Host host;
    ASSERT_EQ(host.command({0x48, 0x6F}), 0);  // TALK 8, channel 15
    const uint64_t turnaround = host.now;
    host.turn_around();
    uint8_t status = 0;
    const uint64_t from = host.now;
    const std::string text = host.read_until_eoi(status);
    ASSERT_FALSE(host.stuck);
    EXPECT_EQ(text, "73,CBM DOS V2.6 1541,00,00\r");
    EXPECT_EQ(status, kStatusEoi);
    // Each bit stays valid (CLOCK released) 60 µs or more while the drive
    // talks; the shorter stretches are the ready to send before each byte.
    const std::vector<uint64_t> high = host.stretches(kSerialClock, true, from + 1, host.now);
    const auto bits = std::count_if(high.begin(), high.end(), [](uint64_t us) { return us >= 60 && us < 200; });
    EXPECT_EQ(size_t(bits), 8 * text.size());
    // The drive holds CLOCK at least 80 µs after the turnaround.
    const std::vector<uint64_t> hold = host.stretches(kSerialClock, false, turnaround, host.now);
    ASSERT_FALSE(hold.empty());
    EXPECT_GE(hold[0], 80u);
    host.untalk();
    EXPECT_EQ(serial_bus_levels(host.bus), kSerialAllLines) << "the drive lets go after UNTALK";
}

TEST(SerialLines, AFileOpenedByNameIsTalkedWholeWithEoiOnItsLastByte)
{
    D64Builder disk("SAMPLE", "AB");
    std::vector<uint8_t> data(600);
    for (size_t i = 0; i < data.size(); i++) data[i] = uint8_t(i * 7);
    data[0] = 0x00;  // load address $0800 puts a 0 bit first
    data[1] = 0x08;
    ASSERT_TRUE(disk.add_file_data("DATA", kFilePrg, data));
    const std::vector<uint8_t> image = disk.image();
    struct Case {
        const char* name;
        const char* file;
        uint64_t late_look_us;
    } cases[] = {
        {"a program", "DATA", 0},
        {"the directory", "$", 0},
        {"a program to a listener that looks late at DATA", "DATA", 60},
        {"the directory to a listener that looks late at DATA", "$", 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same file through the byte-level calls, to compare with.
        Drive1541 reference;
        std::string error;
        ASSERT_TRUE(drive_insert_image(reference, image, false, error)) << error;
        KernalBus bus(reference);
        kernal_open(bus, 0, c.file);
        const std::string expected = kernal_read(bus, 0, 100000);

        Host host;
        ASSERT_TRUE(drive_insert_image(*host.drive, image, false, error)) << error;
        host.late_look_us = c.late_look_us;
        lines_open(host, 0, c.file);
        ASSERT_EQ(host.command({0x48, 0x60}), 0);  // TALK 8, channel 0
        host.turn_around();
        uint8_t status = 0;
        const std::string got = host.read_until_eoi(status);
        ASSERT_FALSE(host.stuck);
        EXPECT_EQ(status, kStatusEoi) << "EOI on the last byte only";
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
        if (std::string(c.file) == "$") {
            EXPECT_NE(got.find("BLOCKS FREE."), std::string::npos);
        }
        host.untalk();
        EXPECT_EQ(serial_bus_levels(host.bus), kSerialAllLines) << "the drive lets go after UNTALK";
    }
}

TEST(SerialLines, ExchangesThatFindNobodyOrNothing)
{
    const Exchange table[] = {
        {"no drive on the bus: nobody answers ATN",
         [](Host& h) { EXPECT_EQ(h.command({0x28, 0x6F}), kStatusNotPresent); }},
        {"LISTEN 9 with only device 8: its secondary address finds DATA released",
         [](Host& h) {
             EXPECT_EQ(h.command({0x29, 0x6F}), kStatusNotPresent);
             h.wait_us(100);
             h.set(0);
             EXPECT_EQ(serial_bus_levels(h.bus), kSerialAllLines);
         }},
        {"TALK on a channel nobody opened: the drive lets go and the C64 times out",
         [](Host& h) {
             ASSERT_EQ(h.command({0x48, 0x62}), 0);
             h.turn_around();
             uint8_t status = 0;
             h.receive(status);
             EXPECT_EQ(status, kStatusEoi | kStatusTimeoutRead);
         }},
    };
    for (const Exchange& e : table) {
        SCOPED_TRACE(e.name);
        Host host(std::string(e.name).find("no drive") == std::string::npos);
        e.run(host);
        EXPECT_FALSE(host.stuck);
    }
}

TEST(SerialLines, AStockDriveIgnoresAPauseInsideAnAtnByte)
{
    // Fast-protocol probes hold CLOCK low for a while before the last bit
    // of a command byte and look for DATA pulled; a stock drive waits.
    Host host;
    host.set(kSerialAtn | kSerialClock);
    ASSERT_TRUE(host.wait_for(kSerialData, false, 1000));
    host.release(kSerialData);
    host.release(kSerialClock);
    ASSERT_TRUE(host.wait_for(kSerialData, true, 1000));
    host.pull(kSerialClock);
    const uint8_t listen8 = 0x28;
    for (int bit = 0; bit < 8; bit++) {
        host.wait_us(bit == 7 ? 500 : 20);
        if (bit == 7) {
            EXPECT_TRUE(host.high(kSerialData)) << "the drive answered the probe";
        }
        if ((listen8 >> bit) & 1)
            host.release(kSerialData);
        else
            host.pull(kSerialData);
        host.wait_us(20);
        host.release(kSerialClock);
        host.wait_us(20);
        host.set(kSerialAtn | kSerialClock);
    }
    EXPECT_TRUE(host.wait_for(kSerialData, false, 1000)) << "the frame acknowledge";
    EXPECT_EQ(host.send(0x6F, false), 0);
}

}  // namespace
