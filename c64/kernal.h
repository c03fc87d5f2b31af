// SPDX-License-Identifier: GPL-3.0-or-later
// The KERNAL's services as a program meets them without the ROM: the jump
// table calls for files, channels and the serial bus (SETLFS, SETNAM, OPEN,
// CLOSE, CHKIN, CHKOUT, CLRCHN, CHRIN, CHROUT, READST, GETIN, CLALL, SAVE),
// the interrupt entries and the handler tails, each served as the KERNAL
// documents it: registers in and out, carry set with an error number in A,
// the status byte ST. The KERNAL's variables live where programs expect
// them (ST at $90, the file tables at $0259, the keyboard buffer at $0277).
//
// Not served: the cassette and RS-232 devices, LOAD, and any other KERNAL
// entry; a call there stops the machine with a message naming the address.
#pragma once

#include <cstdint>
#include <deque>
#include <random>
#include <string>

struct Machine;

// KERNAL variables a program may look at.
constexpr uint16_t kStatusByte = 0x90;        // ST
constexpr uint16_t kFileCount = 0x98;         // open files
constexpr uint16_t kInputDevice = 0x99;       // CHRIN / GETIN read from here
constexpr uint16_t kOutputDevice = 0x9A;      // CHROUT writes here
constexpr uint16_t kJiffyClock = 0xA0;        // three bytes, most significant first
constexpr uint16_t kNameLength = 0xB7;
constexpr uint16_t kLogicalFile = 0xB8;
constexpr uint16_t kSecondary = 0xB9;
constexpr uint16_t kDevice = 0xBA;
constexpr uint16_t kNameAddress = 0xBB;       // two bytes
constexpr uint16_t kKeyCount = 0xC6;          // keys in the keyboard buffer
constexpr uint16_t kFileLogicals = 0x0259;    // ten bytes each: logical file,
constexpr uint16_t kFileDevices = 0x0263;     // device,
constexpr uint16_t kFileSecondaries = 0x026D; // secondary address
constexpr uint16_t kKeyBuffer = 0x0277;
constexpr uint16_t kKeyBufferSize = 0x0289;   // how many keys the buffer takes
constexpr uint16_t kIrqVector = 0x0314;
constexpr uint16_t kBrkVector = 0x0316;
constexpr uint16_t kNmiVector = 0x0318;

// Served KERNAL addresses.
constexpr uint16_t kReadst = 0xFFB7, kSetlfs = 0xFFBA, kSetnam = 0xFFBD, kOpen = 0xFFC0, kClose = 0xFFC3,
                   kChkin = 0xFFC6, kChkout = 0xFFC9, kClrchn = 0xFFCC, kChrin = 0xFFCF, kChrout = 0xFFD2,
                   kSave = 0xFFD8, kGetin = 0xFFE4, kClall = 0xFFE7;
constexpr uint16_t kIrqEntry = 0xFF48;       // where the IRQ/BRK vector at $FFFE leads
constexpr uint16_t kIrqHandler = 0xEA31;     // the KERNAL's IRQ handler
constexpr uint16_t kIrqTail = 0xEA81;        // restores Y, X, A; RTI
constexpr uint16_t kNmiEntry = 0xFE43;       // where the NMI vector at $FFFA leads
constexpr uint16_t kNmiHandler = 0xFE47;     // the default NMI handler
constexpr uint16_t kNmiTail = 0xFEBC;        // restores Y, X, A; RTI
constexpr uint16_t kBrkHandler = 0xFE66;     // BASIC's warm start after a BRK
constexpr uint16_t kResetEntry = 0xFCE2;

// KERNAL error numbers (in A with the carry set).
constexpr uint8_t kErrTooManyFiles = 1, kErrFileOpen = 2, kErrFileNotOpen = 3, kErrDeviceNotPresent = 5,
                  kErrNotInputFile = 6, kErrNotOutputFile = 7, kErrMissingName = 8, kErrIllegalDevice = 9;

struct KernalState {
    std::string screen_line;      // what CHROUT printed since the last carriage return
    std::deque<uint8_t> typed;    // typed keys that have not reached the buffer yet
    std::deque<uint8_t> line;     // the rest of a keyboard line that CHRIN hands out
    std::mt19937 rng;             // what a call leaves in the registers it does not promise
};

// The KERNAL's variables and vectors after power-on.
void kernal_power_on(Machine& m);
// Keys for the keyboard buffer, as PETSCII: letters of either case as the
// unshifted keys, "\n" or "\r" (also as the two characters) as RETURN.
void kernal_type(Machine& m, const std::string& keys);
// CHRIN from the keyboard: the screen editor hands out a line once RETURN
// ends it. Moves the keys up to and including the first RETURN into `line`;
// false (nothing moved) when no RETURN was typed.
bool kernal_take_line(Machine& m);
// Logs what was printed on the screen since the last carriage return, if anything.
void kernal_flush_screen(Machine& m);
// Seeds what the served calls leave in the registers and flags their
// documentation does not promise (c64/kernal_strict.h).
void kernal_seed(Machine& m, uint32_t seed);
// Serves the KERNAL address the CPU is at (KERNAL banked in, pc >= $E000).
// Stops the machine when the address is not served.
void kernal_serve(Machine& m);
