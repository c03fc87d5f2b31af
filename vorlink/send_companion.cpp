// SPDX-License-Identifier: GPL-3.0-or-later
// Sends vorlink64.prg to the receiver on the C64 (see companion/receiver.s).
#include <cstdio>

#include "link/joyconnection.h"
#include "platform/console.h"
#include "vorlink/companion_transfer.h"
#include "vorlink/shorten_path.h"

namespace {

constexpr int kLowestLoad = 0x0200;    // below: the 6502's zero page and stack
constexpr int kHighestEnd = 0xA000;    // BASIC's ROM; the receiver sits at $C000
constexpr int kPage = 256;
constexpr uint8_t kSysToken = 0x9E;
constexpr int kStubHeader = 4;         // a BASIC line's link and line number
constexpr int kStatusRow = 6;
constexpr int kResultRow = 8;

// The decimal address after the SYS token of the BASIC line at the start of
// `code`, or -1.
int sys_address(const std::vector<uint8_t>& prg)
{
    size_t at = 2 + kStubHeader;
    if (prg.size() <= at || prg[at] != kSysToken) return -1;
    at++;
    while (at < prg.size() && prg[at] == ' ') at++;
    long value = 0;
    int digits = 0;
    for (; at < prg.size() && prg[at] >= '0' && prg[at] <= '9' && digits < 5; at++, digits++)
        value = value * 10 + (prg[at] - '0');
    return digits > 0 && value <= 0xFFFF ? int(value) : -1;
}

void show(int row, const char* text)
{
    con_gotoxy(1, row);
    con_clreol();
    con_puts(text);
}

// One pass of the stream; false after a line error.
bool send_stream(Joyconnection& j, const CompanionStream& s)
{
    for (size_t i = 0; i < s.bytes.size(); i++) {
        if (j.putbyte(s.bytes[i]) != 0) return false;
        if (i % kPage == 0 || i + 1 == s.bytes.size()) {
            con_gotoxy(1, kStatusRow);
            con_clreol();
            con_printf("Sent %d of %d bytes", int(i + 1), int(s.bytes.size()));
        }
    }
    return true;
}

}  // namespace

bool companion_stream(const std::vector<uint8_t>& prg, CompanionStream& s, std::string& error)
{
    if (prg.size() < 3) {
        error = "not a program file (too short)";
        return false;
    }
    const int load = prg[0] | (prg[1] << 8);
    const int length = int(prg.size()) - 2;
    const int pages = (length + kPage - 1) / kPage;
    if (load < kLowestLoad || load + pages * kPage > kHighestEnd) {
        error = "the program does not fit between $0200 and $A000";
        return false;
    }
    const int sys = sys_address(prg);
    s.load = load;
    s.pages = pages;
    s.start = sys >= load && sys < load + length ? sys : load;
    s.bytes = {uint8_t(load & 0xFF), uint8_t(load >> 8), uint8_t(pages), uint8_t(s.start & 0xFF),
               uint8_t(s.start >> 8)};
    s.bytes.insert(s.bytes.end(), prg.begin() + 2, prg.end());
    s.bytes.resize(5 + size_t(pages) * kPage, 0);
    uint8_t sum = 0;
    for (uint8_t b : s.bytes) sum = uint8_t(sum + b);
    s.bytes.push_back(sum);
    return true;
}

int send_companion(int port, const std::vector<uint8_t>& prg, const std::string& name)
{
    CompanionStream stream;
    std::string error;
    if (!companion_stream(prg, stream, error)) {
        std::printf("vorlink: %s: %s\n", name.c_str(), error.c_str());
        return 1;
    }
    Joyconnection j(port);
    con_hidecursor();
    con_clrscr();
    con_gotoxy(1, 3);
    // The path is cut at its start to keep the line within 80 columns.
    char shown[81];
    shorten_path(shown, sizeof shown, name.c_str(), 30);  // 50 columns of text around it
    con_printf("Sending %s (%d bytes) to the receiver on the C64.\r\n", shown, int(prg.size()));
    con_puts("Start the receiver there (RUN the loader). Press 'q' to quit while waiting.\r\n");
    for (int attempt = 1;; attempt++) {
        show(kStatusRow, "Waiting for the receiver...");
        j.init();
        if (send_stream(j, stream)) break;
        con_gotoxy(1, kStatusRow + 1);
        con_clreol();
        con_printf("Attempt %d failed (a line error or a wrong check): starting again.", attempt);
    }
    show(kResultRow, "The receiver has the program and its check is right.");
    show(kResultRow + 1, "Waiting for vorlink64 to start on the C64...");
    j.init();
    show(kResultRow + 2, "vorlink64 answers: start vorlink to use it.");
    con_suspend();
    std::printf("vorlink64.prg sent (%d bytes, check right); vorlink64 runs on the C64.\n", int(prg.size()));
    return 0;
}
