// SPDX-License-Identifier: GPL-3.0-or-later
// Builds formatted 1541 disk images in memory: a BAM with the disk name, ID
// and free counts, a directory on track 18, and files with real sector
// chains. The simulated C64's sample disk and the test fixtures come from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// File type bytes as the directory stores them (closed files have bit 7 set,
// locked files bit 6).
constexpr uint8_t kFileDel = 0x80;
constexpr uint8_t kFileSeq = 0x81;
constexpr uint8_t kFilePrg = 0x82;
constexpr uint8_t kFileUsr = 0x83;
constexpr uint8_t kFileRel = 0x84;
constexpr uint8_t kFileLocked = 0x40;

class D64Builder {
public:
    // A freshly formatted disk. `name` and `id` are PETSCII bytes; the name
    // is cut to 16 bytes and padded with 0xA0, the ID takes two bytes.
    explicit D64Builder(const std::string& name, const std::string& id = "MG");

    // Adds a file of `blocks` data blocks (at least 1) whose bytes follow a
    // pattern derived from the name. Returns false when the directory or the
    // disk is full; the image is then unchanged.
    bool add_file(const std::string& name, uint8_t type, int blocks);

    // Adds a file holding exactly `data` (an empty file still takes a block).
    bool add_file_data(const std::string& name, uint8_t type, const std::vector<uint8_t>& data);

    // Adds a relative file with the given record length and `blocks` data
    // blocks, with its side sector.
    bool add_rel_file(const std::string& name, int record_length, int blocks, bool locked = false);

    // The 256 bytes of track t, sector s (for fixtures that need odd bytes).
    uint8_t* sector(int track, int sector);

    // The 32 bytes of directory entry n (0-based, in directory order), or
    // nullptr when the directory has fewer entries.
    uint8_t* entry(int n);

    int entries() const { return entry_count_; }
    int free_blocks() const;  // the BAM's free count without track 18

    const std::vector<uint8_t>& image() const { return image_; }

    // Writes the 174848-byte image to a file; false on any write error.
    bool save(const std::string& path) const;

private:
    bool allocate_data_block(int& track, int& sector);
    bool sector_free(int track, int sector) const;
    void mark_used(int track, int sector);
    uint8_t* new_entry();
    uint8_t* bam() { return sector(18, 0); }
    const uint8_t* bam() const;

    std::vector<uint8_t> image_;
    int entry_count_ = 0;
    int dir_sectors_[18];
    int dir_sector_count_ = 0;
};
