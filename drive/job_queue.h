// SPDX-License-Identifier: GPL-3.0-or-later
// The disk controller as the drive's CPU meets it: it runs from the
// interrupt of VIA 2's timer 1 and, at each one, looks at the job queue in
// RAM (a job code at $0000 + n with bit 7 set, its track and sector at
// $0006 + 2n, its buffer at $0300 + $100n) and works on it as the
// controller's own routines do: the motor spun up, the head stepped one
// half-track an interrupt and settled, the sector taken when it comes round
// close enough under the head, the result left in place of the job code.
// While the controller waits for a header or a sector inside its interrupt
// the drive's CPU runs nothing else.
//
// The results come from the same disk and the same rules as the jobs of the
// DOS emulated above the bus (drive/disk.h): one disk, one mechanism.
// Every rule with its source is in drive/drive_cpu_rules.md.
//
// Not emulated: GCR (the buffers hold the decoded bytes; drive code that
// reads the disk's bytes through VIA 2's port A gets nothing), the format
// job, a second drive (a job with bit 0 of its code set answers 15).
#pragma once

#include <cstdint>

#include "drive/drive_memory.h"

struct Drive1541;

// The job codes and results are in drive/drive_memory.h.
constexpr int kJobSlots = 6;  // the controller scans $0000-$0005

// The disk under the head, in cycles of the drive's 1 MHz clock.
constexpr uint64_t kRevolutionCycles = 200000;  // 300 rpm
// Microseconds per GCR byte in each zone (tracks 1-17, 18-24, 25-30, 31-35).
uint32_t gcr_byte_cycles(int track);
// The cycle at or after `now` when the header of `sector` on `track` next
// starts to pass under the head. Sectors lie in their numbers' order round
// the track, sector 0 at the index of the revolution.
uint64_t header_passes(int track, int sector, uint64_t now);
// From a header's start: the header read (sync and 10 GCR bytes), and the
// end of the sector's data block (gap, sync and 325 GCR bytes).
uint64_t header_read_cycles(int track);
uint64_t data_block_end_cycles(int track);

struct JobQueue {
    int steps = 0;         // half-tracks still to step, outward when negative
    int settle = 0;        // interrupts before the head has settled
    int spin_up = 0;       // interrupts before the motor is up to speed
    int run_on = 0;        // interrupts the motor still runs without a job
    // The job the controller is working on inside its interrupt: its result
    // replaces the job code once the interrupt's wait is over.
    int done_slot = -1;
    uint8_t done_result = 0;
};

// What one controller interrupt did.
struct ControllerTurn {
    uint64_t busy_until = 0;  // the CPU is held in the interrupt until then
    int run_buffer = -1;      // a jump or execute job: run this buffer's code
};

// The motor stopped and the head where the DOS left it.
void job_queue_reset(JobQueue& queue);
// The controller's interrupt at drive cycle `now`.
ControllerTurn job_queue_interrupt(JobQueue& queue, Drive1541& drive, uint64_t now);
// Leaves the result of the job the last interrupt worked on in place of its
// job code, at the end of that interrupt's wait.
void job_queue_complete(JobQueue& queue, Drive1541& drive);
// The interrupts the motor takes to come up to speed, and keeps running
// after the last job.
int job_queue_spin_up_interrupts();
