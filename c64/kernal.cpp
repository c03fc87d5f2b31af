// SPDX-License-Identifier: GPL-3.0-or-later
#include "c64/kernal.h"

#include <cstdio>

#include "c64/kernal_strict.h"
#include "c64/machine.h"
#include "c64/timing.h"
#include "wires/event_log.h"
#include "wires/served_bus.h"

namespace {

constexpr uint8_t kMaxFiles = 10;
constexpr uint8_t kKeyboard = 0, kCassette = 1, kRs232 = 2, kScreen = 3;
constexpr uint8_t kFirstSerialDevice = 4;
constexpr uint8_t kNoSecondary = 0xFF;
constexpr uint8_t kCarriageReturn = 0x0D;
constexpr uint8_t kDeviceAbsent = 0x80;  // ST: the device did not answer
constexpr uint8_t kSecondaryMask = 0x0F;
constexpr uint8_t kSaveSecondary = 1;
constexpr size_t kLongestLogLine = 80;
constexpr uint32_t kJiffiesPerDay = 0x4F1A01;

uint8_t& ram(Machine& m, uint16_t a) { return m.ram[a]; }
uint16_t ram16(Machine& m, uint16_t a) { return uint16_t(m.ram[a] | (m.ram[uint16_t(a + 1)] << 8)); }

void push(Machine& m, uint8_t v) { m.ram[0x100 + m.cpu.s--] = v; }
uint8_t pull(Machine& m) { return m.ram[0x100 + ++m.cpu.s]; }

void set_nz(Machine& m, uint8_t v)
{
    m.cpu.p = uint8_t(m.cpu.p & ~(kFlagN | kFlagZ));
    if (v == 0) m.cpu.p |= kFlagZ;
    if (v & 0x80) m.cpu.p |= kFlagN;
}

// Back to the caller as RTS does.
void return_from_call(Machine& m, uint32_t cycles)
{
    const uint8_t low = pull(m);
    const uint8_t high = pull(m);
    m.cpu.pc = uint16_t(((high << 8) | low) + 1);
    machine_add_cycles(m, cycles);
}

void succeed(Machine& m) { m.cpu.p &= uint8_t(~kFlagC); }

void fail(Machine& m, uint8_t error)
{
    m.cpu.a = error;
    m.cpu.p |= kFlagC;
}

bool is_serial(uint8_t device) { return device >= kFirstSerialDevice; }

// The KERNAL's serial routines end with interrupts enabled.
void leave_interrupts_on(Machine& m) { m.cpu.p &= uint8_t(~kFlagI); }

BusReply absent()
{
    BusReply r;
    r.status = kDeviceAbsent;
    return r;
}

// One call on the served bus at the C64's moment: its status bits go into
// ST, and the routine returns once the device is done with it (at the real
// speed, the bytes on the stock serial bus and the DOS's work; otherwise at
// once). The cycles waited are counted as the drive's.
BusReply bus_call(Machine& m, BusCall call, uint8_t device = 0, uint8_t byte = 0)
{
    if (!m.served.call) {
        ram(m, kStatusByte) |= kDeviceAbsent;
        return absent();
    }
    const uint64_t moment = m.board ? board_reached(*m.board, m.board_place) : 0;
    const BusReply reply = m.served.call(m.served.context, call, device, byte, moment);
    ram(m, kStatusByte) |= reply.status;
    if (m.board && reply.done > moment) {
        const uint64_t waited = board_cycle_at(*m.board, m.board_place, reply.done) - m.cpu.cycles;
        machine_add_cycles(m, waited);
        m.drive_cycles += waited;
        m.serial_bus_cycles += cycles_of_us(reply.bus_us);
    }
    return reply;
}

BusReply listen(Machine& m, uint8_t device, uint8_t secondary)
{
    return bus_call(m, BusCall::listen, device, secondary);
}
BusReply talk(Machine& m, uint8_t device, uint8_t secondary) { return bus_call(m, BusCall::talk, device, secondary); }
BusReply ciout(Machine& m, uint8_t byte) { return bus_call(m, BusCall::ciout, 0, byte); }
BusReply acptr(Machine& m) { return bus_call(m, BusCall::acptr); }
BusReply unlisten(Machine& m) { return bus_call(m, BusCall::unlisten); }
BusReply untalk(Machine& m) { return bus_call(m, BusCall::untalk); }

bool device_absent(Machine& m) { return ram(m, kStatusByte) & kDeviceAbsent; }

// --- The file table ---------------------------------------------------------

int find_file(Machine& m, uint8_t logical)
{
    for (int i = 0; i < ram(m, kFileCount); i++)
        if (ram(m, uint16_t(kFileLogicals + i)) == logical) return i;
    return -1;
}

uint8_t file_device(Machine& m, int i) { return ram(m, uint16_t(kFileDevices + i)); }
uint8_t file_secondary(Machine& m, int i) { return ram(m, uint16_t(kFileSecondaries + i)); }

void remove_file(Machine& m, int i)
{
    const int last = ram(m, kFileCount) - 1;
    ram(m, uint16_t(kFileLogicals + i)) = ram(m, uint16_t(kFileLogicals + last));
    ram(m, uint16_t(kFileDevices + i)) = ram(m, uint16_t(kFileDevices + last));
    ram(m, uint16_t(kFileSecondaries + i)) = ram(m, uint16_t(kFileSecondaries + last));
    ram(m, kFileCount) = uint8_t(last);
}

void stop_unserved_device(Machine& m, const char* call, uint8_t device)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s of device %u (%s) is not served", call, unsigned(device),
                  device == kCassette ? "cassette" : "RS-232");
    machine_stop(m, text);
}

// --- The screen, in the log -------------------------------------------------

char petscii_to_ascii(uint8_t c)
{
    if (c >= 0x20 && c <= 0x5F) return char(c);
    if (c >= 0xC1 && c <= 0xDA) return char(c - 0x80);
    return 0;
}

void flush_screen_line(Machine& m)
{
    event_log_line(m.log, "screen: %s", m.kernal.screen_line.c_str());
    m.kernal.screen_line.clear();
}

void print_on_screen(Machine& m, uint8_t c)
{
    if (c == kCarriageReturn) {
        flush_screen_line(m);
        return;
    }
    const char shown = petscii_to_ascii(c);
    if (!shown) return;
    m.kernal.screen_line += shown;
    if (m.kernal.screen_line.size() >= kLongestLogLine) flush_screen_line(m);
}

// --- The keyboard -----------------------------------------------------------

uint8_t ascii_to_petscii(char c)
{
    if (c >= 'a' && c <= 'z') return uint8_t(c - 'a' + 'A');
    if (c == '\n' || c == '\r') return kCarriageReturn;
    return uint8_t(c);
}

// One typed key into the buffer if it has room, as a keypress the keyboard
// scan finds.
void feed_typed_key(Machine& m)
{
    uint8_t& count = ram(m, kKeyCount);
    if (m.kernal.typed.empty() || count >= ram(m, kKeyBufferSize)) return;
    ram(m, uint16_t(kKeyBuffer + count)) = m.kernal.typed.front();
    m.kernal.typed.pop_front();
    count++;
}

int take_key(Machine& m)
{
    uint8_t& count = ram(m, kKeyCount);
    if (count == 0) return -1;
    const uint8_t key = ram(m, kKeyBuffer);
    for (int i = 1; i < count; i++) ram(m, uint16_t(kKeyBuffer + i - 1)) = ram(m, uint16_t(kKeyBuffer + i));
    count--;
    return key;
}

// --- The jump table -----------------------------------------------------------

void serve_setlfs(Machine& m)
{
    ram(m, kLogicalFile) = m.cpu.a;
    ram(m, kDevice) = m.cpu.x;
    ram(m, kSecondary) = m.cpu.y;
    return_from_call(m, kSmallCallCycles);
}

void serve_setnam(Machine& m)
{
    ram(m, kNameLength) = m.cpu.a;
    ram(m, kNameAddress) = m.cpu.x;
    ram(m, uint16_t(kNameAddress + 1)) = m.cpu.y;
    return_from_call(m, kSmallCallCycles);
}

void serve_readst(Machine& m)
{
    m.cpu.a = ram(m, kStatusByte);
    set_nz(m, m.cpu.a);
    return_from_call(m, kSmallCallCycles);
}

void send_name(Machine& m)
{
    const uint16_t name = ram16(m, kNameAddress);
    for (int i = 0; i < ram(m, kNameLength); i++) ciout(m, machine_read(m, uint16_t(name + i)));
}

void serve_open(Machine& m)
{
    const uint8_t logical = ram(m, kLogicalFile), device = ram(m, kDevice);
    const uint8_t secondary = ram(m, kSecondary);
    if (logical == 0) return fail(m, kErrNotInputFile), return_from_call(m, kSmallCallCycles);
    ram(m, kStatusByte) = 0;  // looking the file up clears ST
    if (find_file(m, logical) >= 0) return fail(m, kErrFileOpen), return_from_call(m, kSmallCallCycles);
    if (ram(m, kFileCount) >= kMaxFiles) return fail(m, kErrTooManyFiles), return_from_call(m, kSmallCallCycles);
    if (device == kCassette || device == kRs232) return stop_unserved_device(m, "OPEN", device);
    const int i = ram(m, kFileCount)++;
    ram(m, uint16_t(kFileLogicals + i)) = logical;
    ram(m, uint16_t(kFileDevices + i)) = device;
    ram(m, uint16_t(kFileSecondaries + i)) = uint8_t(secondary | kBusData);
    succeed(m);
    if (is_serial(device)) {
        if (secondary != kNoSecondary && ram(m, kNameLength) > 0) {
            listen(m, device, uint8_t(kBusOpen | (secondary & kSecondaryMask)));
            if (device_absent(m)) {
                unlisten(m);
                fail(m, kErrDeviceNotPresent);
            } else {
                send_name(m);
                unlisten(m);
            }
        }
        leave_interrupts_on(m);
    }
    return_from_call(m, kSmallCallCycles);
}

void serve_close(Machine& m)
{
    const int i = find_file(m, m.cpu.a);
    if (i >= 0) {
        const uint8_t device = file_device(m, i), secondary = file_secondary(m, i);
        if (is_serial(device)) {
            if (secondary != kNoSecondary) {
                listen(m, device, uint8_t(kBusClose | (secondary & kSecondaryMask)));
                unlisten(m);
            }
            leave_interrupts_on(m);
        }
        remove_file(m, i);
    }
    succeed(m);
    return_from_call(m, kSmallCallCycles);
}

void serve_chkin(Machine& m)
{
    ram(m, kStatusByte) = 0;  // looking the file up clears ST, whatever the device
    const int i = find_file(m, m.cpu.x);
    if (i < 0) return fail(m, kErrFileNotOpen), return_from_call(m, kSmallCallCycles);
    const uint8_t device = file_device(m, i), secondary = file_secondary(m, i);
    if (device == kCassette || device == kRs232) return stop_unserved_device(m, "CHKIN", device);
    succeed(m);
    if (is_serial(device)) {
        talk(m, device, secondary == kNoSecondary ? uint8_t(kBusData) : secondary);
        leave_interrupts_on(m);
        if (device_absent(m)) return fail(m, kErrDeviceNotPresent), return_from_call(m, kSmallCallCycles);
    }
    ram(m, kInputDevice) = device;
    return_from_call(m, kSmallCallCycles);
}

void serve_chkout(Machine& m)
{
    ram(m, kStatusByte) = 0;  // looking the file up clears ST, whatever the device
    const int i = find_file(m, m.cpu.x);
    if (i < 0) return fail(m, kErrFileNotOpen), return_from_call(m, kSmallCallCycles);
    const uint8_t device = file_device(m, i), secondary = file_secondary(m, i);
    if (device == kKeyboard) return fail(m, kErrNotOutputFile), return_from_call(m, kSmallCallCycles);
    if (device == kCassette || device == kRs232) return stop_unserved_device(m, "CHKOUT", device);
    succeed(m);
    if (is_serial(device)) {
        listen(m, device, secondary == kNoSecondary ? uint8_t(kBusData) : secondary);
        leave_interrupts_on(m);
        if (device_absent(m)) {
            unlisten(m);
            return fail(m, kErrDeviceNotPresent), return_from_call(m, kSmallCallCycles);
        }
    }
    ram(m, kOutputDevice) = device;
    return_from_call(m, kSmallCallCycles);
}

void clear_channels(Machine& m)
{
    bool serial = false;
    if (is_serial(ram(m, kOutputDevice))) unlisten(m), serial = true;
    if (is_serial(ram(m, kInputDevice))) untalk(m), serial = true;
    ram(m, kOutputDevice) = kScreen;
    ram(m, kInputDevice) = kKeyboard;
    if (serial) leave_interrupts_on(m);
}

void serve_clrchn(Machine& m)
{
    clear_channels(m);
    return_from_call(m, kSmallCallCycles);
}

void serve_clall(Machine& m)
{
    ram(m, kFileCount) = 0;
    clear_channels(m);
    return_from_call(m, kSmallCallCycles);
}

// A byte from the serial device; once ST shows anything (the end of the data,
// a time-out) the KERNAL hands out a carriage return instead of reading on.
void serial_input(Machine& m)
{
    if (ram(m, kStatusByte) != 0) m.cpu.a = kCarriageReturn;
    else m.cpu.a = acptr(m).byte;
    leave_interrupts_on(m);
}

void serve_chrin(Machine& m)
{
    const uint8_t device = ram(m, kInputDevice);
    succeed(m);
    if (is_serial(device)) serial_input(m);
    else if (device == kKeyboard) {
        if (m.kernal.line.empty() && !kernal_take_line(m))
            return machine_stop(m, "CHRIN waits for a line from the keyboard, and no RETURN was typed");
        m.cpu.a = m.kernal.line.front();
        m.kernal.line.pop_front();
    } else m.cpu.a = kCarriageReturn;  // the screen's line: empty
    set_nz(m, m.cpu.a);
    return_from_call(m, kSmallCallCycles);
}

void serve_getin(Machine& m)
{
    const uint8_t device = ram(m, kInputDevice);
    succeed(m);
    if (is_serial(device)) serial_input(m);
    else if (device == kKeyboard) {
        const int key = take_key(m);
        m.cpu.a = key < 0 ? 0 : uint8_t(key);
    } else m.cpu.a = kCarriageReturn;
    set_nz(m, m.cpu.a);  // programs test the key with BEQ right after the call
    return_from_call(m, kSmallCallCycles);
}

void serve_chrout(Machine& m)
{
    const uint8_t device = ram(m, kOutputDevice);
    succeed(m);
    if (is_serial(device)) {
        ciout(m, m.cpu.a);
        leave_interrupts_on(m);
        return return_from_call(m, kSmallCallCycles);
    }
    if (device == kScreen) {
        print_on_screen(m, m.cpu.a);
        return return_from_call(m, kScreenCharCycles);
    }
    return_from_call(m, kSmallCallCycles);
}

void serve_save(Machine& m)
{
    const uint8_t device = ram(m, kDevice);
    const uint16_t start = ram16(m, m.cpu.a);
    const uint16_t end = uint16_t(m.cpu.x | (m.cpu.y << 8));
    ram(m, kStatusByte) = 0;
    if (device == kCassette) return stop_unserved_device(m, "SAVE", device);
    if (!is_serial(device)) return fail(m, kErrIllegalDevice), return_from_call(m, kSmallCallCycles);
    if (ram(m, kNameLength) == 0) return fail(m, kErrMissingName), return_from_call(m, kSmallCallCycles);
    succeed(m);
    listen(m, device, uint8_t(kBusOpen | kSaveSecondary));
    if (device_absent(m)) {
        unlisten(m);
        fail(m, kErrDeviceNotPresent);
    } else {
        send_name(m);
        unlisten(m);
        listen(m, device, uint8_t(kBusData | kSaveSecondary));
        ciout(m, uint8_t(start));
        ciout(m, uint8_t(start >> 8));
        for (uint16_t a = start; a != end; a++) ciout(m, machine_read(m, a));
        unlisten(m);
        listen(m, device, uint8_t(kBusClose | kSaveSecondary));
        unlisten(m);
        event_log_line(m.log, "save $%04X-$%04X to device %u", start, end, unsigned(device));
    }
    leave_interrupts_on(m);
    return_from_call(m, kSmallCallCycles);
}

// --- Interrupts -----------------------------------------------------------------

void serve_irq_entry(Machine& m)
{
    push(m, m.cpu.a);
    push(m, m.cpu.x);
    push(m, m.cpu.y);
    const uint8_t pushed_p = m.ram[0x100 + uint8_t(m.cpu.s + 4)];
    m.cpu.pc = ram16(m, (pushed_p & kFlagB) ? kBrkVector : kIrqVector);
    machine_add_cycles(m, kIrqEntryCycles);
}

void tick_jiffy_clock(Machine& m)
{
    uint32_t t = (uint32_t(ram(m, kJiffyClock)) << 16) | (ram(m, uint16_t(kJiffyClock + 1)) << 8) |
                 ram(m, uint16_t(kJiffyClock + 2));
    if (++t >= kJiffiesPerDay) t = 0;
    ram(m, kJiffyClock) = uint8_t(t >> 16);
    ram(m, uint16_t(kJiffyClock + 1)) = uint8_t(t >> 8);
    ram(m, uint16_t(kJiffyClock + 2)) = uint8_t(t);
}

// The keyboard scan drives the columns through port A and reads the rows on
// port B, as the KERNAL's does: all columns low to see whether anything is
// held, then, if something is, one column after the other; it leaves column
// 7 selected (for the STOP key). Keys held in the matrix are not decoded.
void scan_keyboard(Machine& m)
{
    machine_write(m, 0xDC00, 0x00);
    if (machine_read(m, 0xDC01) != 0xFF) {
        for (int column = 0; column < 8; column++) {
            machine_write(m, 0xDC00, uint8_t(~(1 << column)));
            machine_read(m, 0xDC01);
        }
    }
    machine_write(m, 0xDC00, 0x7F);
    feed_typed_key(m);
}

void serve_irq_handler(Machine& m)
{
    tick_jiffy_clock(m);
    scan_keyboard(m);
    machine_read(m, 0xDC0D);  // acknowledges the timer's interrupt
    m.cpu.pc = kIrqTail;
    machine_add_cycles(m, kIrqHandlerCycles);
}

void return_from_interrupt(Machine& m)
{
    m.cpu.p = uint8_t((pull(m) & ~kFlagB) | kFlagU);
    const uint8_t low = pull(m);
    const uint8_t high = pull(m);
    m.cpu.pc = uint16_t((high << 8) | low);
}

void serve_handler_tail(Machine& m)
{
    m.cpu.y = pull(m);
    m.cpu.x = pull(m);
    m.cpu.a = pull(m);
    return_from_interrupt(m);
    machine_add_cycles(m, kIrqTailCycles);
}

void serve_nmi_entry(Machine& m)
{
    m.cpu.p |= kFlagI;
    m.cpu.pc = ram16(m, kNmiVector);
    machine_add_cycles(m, kNmiEntryCycles);
}

// RESTORE without RUN/STOP held: the handler finds nothing to do and returns.
void serve_default_nmi(Machine& m)
{
    return_from_interrupt(m);
    machine_add_cycles(m, kNmiHandlerCycles);
}

void serve_brk(Machine& m)
{
    const uint8_t low = m.ram[0x100 + uint8_t(m.cpu.s + 5)];
    const uint8_t high = m.ram[0x100 + uint8_t(m.cpu.s + 6)];
    char text[64];
    std::snprintf(text, sizeof text, "BRK at $%04X", unsigned(uint16_t(((high << 8) | low) - 2)));
    machine_stop(m, text);
}

}  // namespace

bool kernal_take_line(Machine& m)
{
    std::deque<uint8_t> keys;
    for (int key; (key = take_key(m)) >= 0;) keys.push_back(uint8_t(key));
    keys.insert(keys.end(), m.kernal.typed.begin(), m.kernal.typed.end());
    m.kernal.typed.clear();
    size_t end = 0;
    while (end < keys.size() && keys[end] != kCarriageReturn) end++;
    if (end == keys.size()) {
        m.kernal.typed = keys;  // nothing lost: the keys wait for the buffer again
        return false;
    }
    m.kernal.line.assign(keys.begin(), keys.begin() + long(end) + 1);
    m.kernal.typed.assign(keys.begin() + long(end) + 1, keys.end());
    return true;
}

void kernal_flush_screen(Machine& m)
{
    if (!m.kernal.screen_line.empty()) flush_screen_line(m);
}

void kernal_power_on(Machine& m)
{
    m.kernal = KernalState{};
    ram(m, kStatusByte) = 0;
    ram(m, kFileCount) = 0;
    ram(m, kInputDevice) = kKeyboard;
    ram(m, kOutputDevice) = kScreen;
    ram(m, kKeyCount) = 0;
    ram(m, kKeyBufferSize) = 10;
    const uint16_t vectors[][2] = {{kIrqVector, kIrqHandler}, {kBrkVector, kBrkHandler}, {kNmiVector, kNmiHandler}};
    for (const auto& v : vectors) {
        ram(m, v[0]) = uint8_t(v[1]);
        ram(m, uint16_t(v[0] + 1)) = uint8_t(v[1] >> 8);
    }
}

void kernal_type(Machine& m, const std::string& keys)
{
    for (size_t i = 0; i < keys.size(); i++) {
        char c = keys[i];
        if (c == '\\' && i + 1 < keys.size() && (keys[i + 1] == 'n' || keys[i + 1] == 'r')) {
            c = '\r';
            i++;
        }
        m.kernal.typed.push_back(ascii_to_petscii(c));
    }
    while (!m.kernal.typed.empty() && ram(m, kKeyCount) < ram(m, kKeyBufferSize)) feed_typed_key(m);
}

namespace {

void serve_address(Machine& m)
{
    switch (m.cpu.pc) {
    case kSetlfs: return serve_setlfs(m);
    case kSetnam: return serve_setnam(m);
    case kReadst: return serve_readst(m);
    case kOpen: return serve_open(m);
    case kClose: return serve_close(m);
    case kChkin: return serve_chkin(m);
    case kChkout: return serve_chkout(m);
    case kClrchn: return serve_clrchn(m);
    case kChrin: return serve_chrin(m);
    case kChrout: return serve_chrout(m);
    case kGetin: return serve_getin(m);
    case kClall: return serve_clall(m);
    case kSave: return serve_save(m);
    case kIrqEntry: return serve_irq_entry(m);
    case kIrqHandler: return serve_irq_handler(m);
    case kIrqTail:
    case kNmiTail: return serve_handler_tail(m);
    case kNmiEntry: return serve_nmi_entry(m);
    case kNmiHandler: return serve_default_nmi(m);
    case kBrkHandler: return serve_brk(m);
    default: break;
    }
    char text[96];
    std::snprintf(text, sizeof text, "a call into the KERNAL at $%04X, which this machine does not serve",
                  unsigned(m.cpu.pc));
    machine_stop(m, text);
}

}  // namespace

void kernal_seed(Machine& m, uint32_t seed) { m.kernal.rng.seed(seed); }

void kernal_serve(Machine& m)
{
    const M6502 before = m.cpu;
    const KernalCallRule* rule = kernal_call_rule(m.cpu.pc);
    serve_address(m);
    if (rule && m.state == MachineState::running) kernal_scramble(*rule, before, m.cpu, m.kernal.rng);
}
