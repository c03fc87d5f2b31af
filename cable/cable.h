// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual cable: a parallel port's two registers in a small shared file
// that the transfer tool (the PC end) and the simulated C64 (the far end)
// both map. The PC writes the data register and reads the status register;
// the far end reads the five data lines and sets the status register exactly
// as the PC will read it, bits 0-2 included.
//
// Both ends poll, as on real hardware, but an end that keeps reading an
// unchanged register soon sleeps until the other end writes, so neither end's
// busy wait starves the other on a machine with few cores.
//
// The link's millisecond pauses (after a block the PC sent, after each value
// of its sweep) give the far end time to take in what the PC wrote, and its
// hold on a block's first nibble outlasts a glitch. On this cable the far end
// says when it has taken a write in and, if it plays a C64 with a clock of
// its own, what its time is; so a pause ends once the far end has taken the
// write in, and the hold once the far end's own time has passed by more than
// its longest glitch (or at once where its lines never glitch). A pause never
// lasts longer than the millisecond of a real cable; a hold waits longer only
// while the far end's time stands still (kCableHoldLongestUs).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

constexpr char kCableMagic[8] = {'C', '6', '4', 'C', 'A', 'B', 'L', 'E'};
constexpr uint32_t kCableVersion = 2;

// What a far end tells about itself (CableRegisters::far_flags).
constexpr uint32_t kCableFarGlitchFree = 1;  // its lines never show a level it did not set
constexpr uint32_t kCableFarKeepsTime = 2;   // far_clock_us runs with its own time
constexpr uint32_t kCableFarRealClock = 4;   // it keeps to the wall clock (a C64 at its real speed)

// The longest a pause lasts on the wall clock, as on a real cable; and a
// hold against a far end that keeps no time.
constexpr int kCablePauseUs = 1000;
// The longest a hold waits for a far end's time to pass. The emulated C64's
// glitch outlasts a millisecond of the wall clock when its program loses
// its core meanwhile; the hold still waits for its time to pass, unless the
// far end stands still longer than this.
constexpr int kCableHoldLongestUs = 20000;
// The far end's own time a hold waits for: more than the longest glitch a far
// end may make (c64sim's last at most 985 of the C64's cycles, 999.75 us; the
// extra microsecond covers the clock's rounding to whole microseconds).
constexpr uint32_t kCableHoldFarUs = 1001;

struct CableRegisters {
    char magic[8];
    uint32_t version;
    uint32_t size;                    // sizeof(CableRegisters)
    // Bits 0-7: the data register as the PC wrote it. Bits 8-31: how many
    // times the PC has written it, so that the far end can tell a write it
    // did not see (two writes in quick succession). The far end sleeps on it.
    std::atomic<uint32_t> data;
    std::atomic<uint32_t> status;     // status register as the PC reads it (low 8 bits)
    std::atomic<uint32_t> far_writes; // counts the far end's writes; the PC sleeps on it
    std::atomic<uint32_t> pc_sleepers;
    std::atomic<uint32_t> far_sleepers;
    std::atomic<uint32_t> far_end_pid; // process that created the cable
    // The far end's side of the PC's pauses and holds (see above).
    std::atomic<uint32_t> far_flags;          // kCableFar...
    std::atomic<uint32_t> far_taken;          // the data word (with its count) the far end has taken in
    // With kCableFarKeepsTime: the far end's own time (microseconds, wrapping)
    // up to which its lines are settled: its present time, or, while it
    // sleeps on the cable with nothing of its own due, the time it wakes at.
    std::atomic<uint32_t> far_clock_us;
    std::atomic<uint32_t> pc_pause_sleepers;  // PC asleep on far_taken
    char far_end_kind[16];             // "native" or "emulated": who plays the C64
};

// Fills a fresh register block (also usable for an in-process cable in tests):
// data 0xFF (all lines high, as an idle PC leaves them), status 0.
void cable_init(CableRegisters* cable, const char* far_end_kind);

// Creates the cable file at `path` for this user only (mode 0600), failing if
// it exists. Returns the mapped registers, or nullptr with `error` set.
CableRegisters* cable_create(const std::string& path, const char* far_end_kind, std::string& error);

// Which file a cable was opened from, so that a replaced file can be told.
struct CableIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
};
bool operator==(const CableIdentity& a, const CableIdentity& b);

// Like cable_create, but a cable file at `path` that a simulator left behind
// (the process in its far_end_pid has gone) is replaced: a fresh one is made
// beside it and renamed into place, so that a transfer tool that still holds
// the old one finds the new one at the path. A cable whose simulator still
// runs, and anything at `path` that is not a cable, are refused.
CableRegisters* cable_create_replacing_stale(const std::string& path, const char* far_end_kind, std::string& error);

// Opens an existing cable file. Refuses anything that is not a cable made by
// this user: another kind of file, a wrong size or signature, another owner,
// or a file that others may write. With `identity`, tells which file it was.
CableRegisters* cable_open(const std::string& path, std::string& error, CableIdentity* identity = nullptr);

// The file at `path` now (as cable_open would open it), without opening it;
// false when there is none.
bool cable_identity_at(const std::string& path, CableIdentity& identity);

// Unmaps a cable from cable_create or cable_open.
void cable_unmap(CableRegisters* cable);

// --- A cable cut short ------------------------------------------------------
//
// Anyone who may write the cable file can truncate it under both ends; the
// next access to the mapping would then end the program with SIGBUS. So
// each mapped cable is watched: a SIGBUS on it (the file cut below the
// registers' page) puts blank memory in place of the mapping, and every wait
// that goes to sleep looks at the file's size (a cut that leaves part of the
// page raises no SIGBUS). Either way the cable counts as cut from then on:
// its registers read 0 and lead nowhere, and the program should report it,
// clean up and end.

// True once `cable` has been found cut. Cheap: no system call.
bool cable_cut(const CableRegisters* cable);
// `notify` is called once when a cable is first found cut, possibly from
// the SIGBUS handler: it must be async-signal-safe (set a flag, no more).
void cable_on_cut(void (*notify)());

// --- The PC end ------------------------------------------------------------

void cable_pc_write(CableRegisters* cable, uint8_t value);
// Reads the status register. A long run of reads that sees no write of the
// far end backs off: first spins, then sleeps until the far end writes.
uint8_t cable_pc_read(CableRegisters* cable);
// Reads the status register inside a wait for the far end: after a read that
// saw the register as it is, when the far end has not written since. It spins
// only while spinning has lately paid (the far end answered meanwhile), and
// otherwise sleeps until the far end writes, for 20 ms at most.
uint8_t cable_pc_poll(CableRegisters* cable);
// How many of this thread's reads so far slept for the far end.
unsigned cable_pc_sleeps();
// The link's pause after a write: until the far end has taken in the PC's
// last write, 1 ms at most (the whole millisecond when no far end answers).
void cable_pc_pause(CableRegisters* cable);
// The hold that makes a reading of the far end's lines count only if it is
// no glitch: none where the far end's lines never glitch; where it keeps its
// own time, until that time has passed by kCableHoldFarUs since the call
// (kCableHoldLongestUs of wall time at most); otherwise 1 ms of wall time.
void cable_pc_hold(CableRegisters* cable);

// --- The far end -----------------------------------------------------------

// The data register with its write count (see CableRegisters::data).
uint32_t cable_far_data(const CableRegisters* cable);
inline uint8_t data_lines(uint32_t data) { return uint8_t(data & 0x1F); }  // the five lines
inline uint32_t data_writes(uint32_t data) { return data >> 8; }
void cable_far_write(CableRegisters* cable, uint8_t status);
// Sleeps until the PC has written since `seen` (a value of cable_far_data)
// or `timeout_ms` has passed; returns cable_far_data. Waiting for the PC's
// next write, the far end has taken in `seen` (cable_far_taken).
uint32_t cable_far_wait(CableRegisters* cable, uint32_t seen, int timeout_ms);
// Like cable_far_wait, but at most until `deadline_ns` on the monotonic
// clock, and without taking `seen` in: for a far end that keeps to the wall
// clock and is ahead of it while it looks for the PC's answer, so that it
// sees the answer at the moment of its own time when a real port would show
// it. Spins while spinning pays (the PC answers within microseconds), else
// sleeps until the PC writes or the deadline comes.
uint32_t cable_far_wait_until(CableRegisters* cable, uint32_t seen, int64_t deadline_ns);
// What the far end is (kCableFar... flags), told once as it starts.
void cable_far_flags(CableRegisters* cable, uint32_t flags);
// The far end has taken in the PC's data word `data`: a pause may end.
void cable_far_taken(CableRegisters* cable, uint32_t data);
// The far end's own time in microseconds (see far_clock_us), published often
// enough for a hold to end soon after it has passed, and before every status
// write, so that a hold begun on a glitch counts from no earlier than its
// start. It may go back from the time of a sleep cut short to the present.
void cable_far_clock(CableRegisters* cable, uint32_t us);
