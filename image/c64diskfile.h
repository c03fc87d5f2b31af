// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer tool's handle on one disk image on the PC: a D64 image file
// together with its Q64 companion file, opened either for reading (restore,
// directory of an image file) or for writing (backup). It turns the two files
// into sector records one track at a time, and back, and keeps the disk ID.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image/d64_variants.h"
#include "image/geometry.h"

enum accesstype { READ = 0, WRITE = 1 };

class c64diskfile {
public:
    FILE* fpd64;         // the open D64 file; nullptr while closed
    FILE* fpq64;         // the open companion file; nullptr while closed or
                         // when a read pair's image has no valid companion
    char fnamed64[80];   // base name + ".D64"
    char fnameq64[80];   // base name + ".Q64"
    c64fheader fhdr;     // the disk ID
    accesstype mode;     // fixed at construction
    int tracks;          // tracks the open read pair's image holds: 35, 40
                         // or 42 (35 while closed and for a write pair)

    // First write failure of the pair since it was opened for writing: the
    // errno it gave and the path of the file it hit (nullptr when none).
    int firstwriteerrno;
    const char* firstwritefile;

    // A write pair is written under these temporary names beside the final
    // ones ("" while none is open) and renamed into place only when the
    // whole disk and its ID are in: until then an old pair of the final
    // names stays as it was, and an interrupted run leaves no file that
    // looks finished. A signal that ends the program removes them.
    char tmpd64[112];
    char tmpq64[112];
    int trackswritten;   // tracks put since the write pair was opened
    bool idstored;       // putid has run since then

    explicit c64diskfile(accesstype m);
    ~c64diskfile();  // closes what is open, deletes no file
    c64diskfile(const c64diskfile&) = delete;
    c64diskfile& operator=(const c64diskfile&) = delete;

    // Sets both paths from the first 75 characters of the base name `s`.
    void setname(const char* s);

    accesstype getmode();

    // 0 when neither name is taken, 1 when the D64 name is (or a stream is
    // open already), 2 when only the companion's is. A file that cannot be
    // read is present all the same.
    int exists();

    // Opens the pair in its mode: 1 on success, 0 on failure (also when the
    // pair is open already). Only regular files are opened: a FIFO or a
    // device under either name is refused without blocking. A read pair
    // needs a D64 file of one of the lengths in d64_variants.h; its first 35
    // tracks are read as the disk, whatever follows them is not. A companion
    // of any length other than 2051 (or no regular file) is ignored. A write
    // pair creates its two temporary files; the final names are not touched
    // yet.
    int open();

    // Closes both streams. A write pair whose 35 tracks and ID are all in,
    // with every write and both closes successful, and `error` 0, replaces
    // the files of the final names: the old companion is removed, then the
    // image and then the companion are renamed into place. Otherwise (or
    // when a rename fails, noted as a write failure) its temporary files
    // are removed and the final names keep what they held. A read pair
    // never deletes a file.
    void close(int error);

    // Places the streams at the start of `track`.
    void positiontr(int track);

    // Reads the next track's sector records into `buf` (room for
    // calcsectors(track) records of 261 bytes).
    void gettrack(int track, uint8_t* buf);

    // Appends calcsectors(track) sector records from `buf` to the pair.
    void puttrack(int track, const uint8_t* buf);

    void getid(uint8_t& id1, uint8_t& id2);

    // Stores the disk ID and writes it at the head of the companion file.
    void putid(uint8_t& id1, uint8_t& id2);

    // The errno of the first failed write since the pair was opened for
    // writing (EIO when the system gave none), 0 while every write went
    // through. Writes are checked after each track, after the ID and at close.
    int writeerror();

    // Path of the file that the first failed write hit, or nullptr.
    const char* failedfile();
};
