// Writes the benchmarks' inputs into a folder: full.d64, a disk whose
// directory holds all 144 entries, and the Zipcode set 1!full to 4!full of
// that disk.
//
//   bench_fixtures FOLDER
#include <cstdio>
#include <string>

#include "image/d64_builder.h"
#include "image/geometry.h"
#include "tests/support/run_program.h"
#include "tests/support/zipcode_writer.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_fixtures FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    D64Builder b("FULL DIRECTORY", "FD");
    for (int f = 0; f < 144; f++)
        if (!b.add_file("FILE " + std::to_string(f), f % 2 ? kFileSeq : kFilePrg, 1 + f % 3)) {
            std::fprintf(stderr, "bench_fixtures: file %d does not fit\n", f);
            return 1;
        }
    const std::vector<uint8_t> image = b.image();
    write_file(dir + "/full.d64", std::string(image.begin(), image.end()));
    ZipcodeSet set;
    set.stream = zipcode_stream(image, all_sectors());
    // As Zipcode cuts a disk: tracks 1-8, 9-16, 17-25 and 26-35.
    set.cuts = {set.stream.record_starts[size_t(sector_index(9, 0))],
                set.stream.record_starts[size_t(sector_index(17, 0))],
                set.stream.record_starts[size_t(sector_index(26, 0))]};
    return set.stream.ok && write_zipcode_set(dir, "full", set) ? 0 : 1;
}
