// SPDX-License-Identifier: GPL-3.0-or-later
#include "konvo/damage_report.h"

#include <cstdio>

namespace {

void print_sector_fault(const ImageStore& store, int index)
{
    int track = 0, sector = 0;
    place_of_index(index, track, sector);
    std::printf("\nERROR: track %d, sector %d is damaged: ", track, sector);
    switch (store.state[index]) {
    case SectorState::unnamed: std::printf("no record gives it"); break;
    case SectorState::stops_short:
        std::printf("its record stops short, %u of 256 bytes", unsigned(store.coded[index]));
        break;
    case SectorState::runs_over:
        std::printf("its record runs over, %u of 256 bytes", unsigned(store.coded[index]));
        break;
    case SectorState::cut_off: std::printf("the set ends inside its record"); break;
    case SectorState::clean: break;
    }
}

}  // namespace

int damaged_sectors(const ImageStore& store)
{
    int damaged = 0;
    for (int i = 0; i < kSectorCount; i++)
        if (!sector_clean(store, i)) damaged++;
    return damaged;
}

void report_damage(const ImageStore& store, const DecodeReport& report)
{
    if (report.ended_in > 0)
        std::printf("\nERROR: Unexpected End Of File in record %d of %d", report.ended_in, kRecordsPerSet);
    if (report.stray_records > 0) {
        std::printf("\nERROR: record %d names track %d, sector %d, which is not on the disk", report.first_stray,
                    report.stray_track, report.stray_sector);
        if (report.stray_records > 1) std::printf(" (and %d records more)", report.stray_records - 1);
    }
    for (int i = 0; i < kSectorCount; i++) {
        if (!sector_clean(store, i)) {
            print_sector_fault(store, i);
            break;
        }
    }
}

void report_damaged_pair(int damaged, const char* d64_name, const char* q64_name)
{
    std::printf("\nERROR: %s and %s hold %d damaged sector%s, marked X in %s\n\n", d64_name, q64_name, damaged,
                damaged == 1 ? "" : "s", q64_name);
}
