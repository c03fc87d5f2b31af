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

    explicit c64diskfile(accesstype m);
    ~c64diskfile();  // closes what is open, deletes no file
    c64diskfile(const c64diskfile&) = delete;
    c64diskfile& operator=(const c64diskfile&) = delete;

    // Sets both paths from the first 75 characters of the base name `s`.
    void setname(const char* s);

    accesstype getmode();

    // 0 when neither file can be opened for reading, 1 when the D64 file can
    // (or a stream is open already), 2 when only the companion file can.
    int exists();

    // Opens the pair in its mode: 1 on success, 0 on failure (also when the
    // pair is open already). A read pair needs a D64 file of one of the
    // lengths in d64_variants.h; its first 35 tracks are read as the disk,
    // whatever follows them is not. A companion of any length other than
    // 2051 is ignored.
    int open();

    // Closes both streams; with `error` nonzero a write pair's open files
    // are deleted. A read pair never deletes a file.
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
