// The PC end of the cable between the parallel port and the C64.
//
// Five lines go to the C64 (data register bits 0-4: a nibble and the PC's
// toggle bit 4), five come back (status register bits 3-7: a nibble and the
// C64's toggle bit 7). Every nibble is echoed with its four nibble bits
// complemented; bytes are framed into blocks with an 8-bit sum and a reply
// byte (0x00 accepts). A bad echo or a bad sum makes both ends synchronise
// again and repeat the whole block, so callers never see a link error.
//
// Every wait on the status register is unbounded: a silent C64 leaves the
// PC waiting, and only q during a synchronisation ends the program.
#pragma once

#include <cstdint>

class Joyconnection {
public:
    enum dirs { FROM64 = 0, TO64 = 1 };

    int16_t lptportout;  // I/O address of the data register (the port's base)
    int16_t lptportin;   // I/O address of the status register: lptportout + 1
    dirs direction;      // which way the handshake is turned, as this object knows

    explicit Joyconnection(int prt);
    ~Joyconnection();

    // All lines to the C64 high (0xFF on the data register).
    void abort();
    // Sweeps the lines until the C64 answers; q or Q ends the program with
    // status 254. Returns 0, synchronised and turned to TO64.
    int init();
    // One byte to the C64 / from the C64: 0, or -1 on a line error.
    int putbyte(unsigned char c);
    int getbyte(unsigned char& c);
    // One block of n bytes, repeated until it arrives intact. Return 0.
    int putblock(unsigned char* s, int n);
    int getblock(unsigned char* s, int n);

private:
    void turn_to_c64();    // direction FROM64 -> TO64
    void turn_from_c64();  // direction TO64 -> FROM64
    uint8_t status() const;
    void write(uint8_t value) const;
};
