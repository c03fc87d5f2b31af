#include "link/joyconnection.h"

#include <cstdlib>

#include "platform/cleanup_files.h"
#include "platform/console.h"
#include "platform/delay.h"
#include "platform/port.h"

namespace {

constexpr uint8_t kAllLinesHigh = 0xFF;
constexpr uint8_t kToggleBit = 0x10;      // bit 4 of a five-bit line value
constexpr uint8_t kEchoFlip = 0x0F;       // an echo complements the nibble bits
constexpr uint8_t kStatusToggle = 0x80;   // the C64's toggle bit in the status register
constexpr uint8_t kStatusBit6 = 0x40;
constexpr int kSweepValues = 32;
constexpr uint8_t kSweepConfirm = 26;     // written after a complete sweep
constexpr uint8_t kConfirmAnswer = 0x1F;  // the C64's answer to it (not its plain echo)
constexpr unsigned char kAccept = 0x00;
constexpr unsigned char kReject = 0xFF;
constexpr int kQuitDuringSync = 254;

// The five lines of the C64 as a number: status bits 3-7.
uint8_t status_value(uint8_t status) { return uint8_t(status >> 3); }

bool wants_quit(int key) { return key == 'q' || key == 'Q'; }

}  // namespace

Joyconnection::Joyconnection(int prt)
    : lptportout(int16_t(prt)), lptportin(int16_t(prt + 1)), direction(TO64)
{
}

Joyconnection::~Joyconnection()
{
    write(kAllLinesHigh);
}

void Joyconnection::abort()
{
    write(kAllLinesHigh);
}

uint8_t Joyconnection::status() const
{
    return port_read(lptportin);
}

void Joyconnection::write(uint8_t value) const
{
    port_write(lptportout, value);
}

int Joyconnection::init()
{
    for (;;) {
        if (con_kbhit() && wants_quit(con_getkey())) {
            write(kAllLinesHigh);
            // Files the program had not finished go with it.
            cleanup_remove_all();
            std::exit(kQuitDuringSync);
        }
        bool matched = true;
        for (int cycle = 0; cycle < kSweepValues; cycle++) {
            write(uint8_t(cycle));
            con_gotoxy(1, 1);
            con_printf("!%02x!", cycle);
            delay_ms(1);
            if ((status_value(status()) ^ kEchoFlip) != cycle) matched = false;
        }
        if (!matched) continue;
        write(kSweepConfirm);
        delay_ms(1);
        if (status_value(status()) == kConfirmAnswer) break;
    }
    con_gotoxy(1, 1);
    con_puts("    ");
    direction = TO64;
    return 0;
}

void Joyconnection::turn_to_c64()
{
    while (!(status() & kStatusToggle)) {
    }
    write(0x1F);
    while (status() & kStatusBit6) {
    }
    direction = TO64;
}

void Joyconnection::turn_from_c64()
{
    write(0x08);
    while (status() & kStatusToggle) {
    }
    write(0x00);
    direction = FROM64;
}

int Joyconnection::putbyte(unsigned char c)
{
    if (direction == FROM64) turn_to_c64();
    uint8_t snapshot = status();
    const uint8_t high = uint8_t(c >> 4);
    write(high);
    while (status() == snapshot) {
    }
    snapshot = status();
    if ((status_value(snapshot) ^ high) != kEchoFlip) return -1;
    const uint8_t low = uint8_t((c & 0x0F) | kToggleBit);
    write(low);
    while (status() == snapshot) {
    }
    return (status_value(status()) ^ low) == kEchoFlip ? 0 : -1;
}

int Joyconnection::getbyte(unsigned char& c)
{
    if (direction == TO64) turn_from_c64();
    while (!(status() & kStatusToggle)) {
    }
    const uint8_t a = status();
    write(uint8_t(status_value(a) ^ kEchoFlip));
    while (status() == a) {
    }
    const uint8_t b = status();
    if (b & kStatusToggle) return -1;
    write(uint8_t(status_value(b) ^ kEchoFlip));
    c = uint8_t(((a << 1) & 0xF0) | ((b >> 3) & 0x0F));
    return 0;
}

int Joyconnection::putblock(unsigned char* s, int n)
{
    for (;;) {
        unsigned char sum = 0;
        bool ok = true;
        for (int i = 0; i < n && ok; i++) {
            sum = (unsigned char)(sum + s[i]);
            ok = putbyte(s[i]) == 0;
        }
        if (ok) ok = putbyte(sum) == 0;
        unsigned char reply = kReject;
        if (ok) ok = getbyte(reply) == 0;
        delay_ms(1);
        if (ok && reply == kAccept) return 0;
        init();
    }
}

int Joyconnection::getblock(unsigned char* s, int n)
{
    for (;;) {
        unsigned char sum = 0;
        bool ok = true;
        for (int i = 0; i < n && ok; i++) {
            ok = getbyte(s[i]) == 0;
            sum = (unsigned char)(sum + s[i]);
        }
        unsigned char check = 0;
        if (ok) ok = getbyte(check) == 0;
        if (ok) {
            if (check == sum) ok = putbyte(kAccept) == 0;
            else {
                putbyte(kReject);
                ok = false;
            }
        }
        if (ok) return 0;
        init();
    }
}
