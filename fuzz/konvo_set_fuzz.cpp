// SPDX-License-Identifier: GPL-3.0-or-later
// konvo's set reader and decoder on arbitrary set files, run as the whole
// program (its main under another name) in a private folder. The image
// pair must equal a plain decoding of the same records: status 0 when
// every sector got exactly its 256 bytes, else status 1 with the pair
// written all the same and every other sector marked X. A first file too
// short for the disk ID ends the run with status 1 and nothing written.
// Either way nothing but the set files and the pair may be left.
//
// Input: the lengths of 1!set, 2!set and 3!set (two bytes each,
// little-endian), then their bytes, then 4!set's bytes (the rest).
#include <dirent.h>
#include <unistd.h>

#include <csetjmp>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

int konvo_main(int argc, char** argv);

namespace {

std::jmp_buf run_ended;
bool in_run = false;
int exit_status = 0;

constexpr uint32_t kImageBytes = 174848;

struct Model {
    bool written = false;  // the pair is there
    bool clean = false;    // every sector decoded cleanly: status 0
    std::string d64, q64;
};

int sectors_on(int track)
{
    return track <= 17 ? 21 : track <= 24 ? 19 : track <= 30 ? 18 : 17;
}

int first_index(int track)
{
    int index = 0;
    for (int t = 1; t < track; t++) index += sectors_on(t);
    return index;
}

// A plain decoding of the set: the stream is 1!set from byte 4 on and the
// other files from byte 2 on; up to 683 records, each going to its own
// sector only, a record that names no sector of tracks 1-35 read past.
Model model_conversion(const std::vector<std::string>& files)
{
    Model m;
    if (files[0].size() < 4) return m;
    std::string stream = files[0].substr(4);
    for (int f = 1; f < 4; f++)
        if (files[f].size() > 2) stream += files[f].substr(2);
    std::vector<uint8_t> image(kImageBytes, 0x47);
    std::vector<int> named(683, 0);    // 0 never, 1 last record clean, 2 last record damaged
    size_t at = 0;
    auto next = [&](int& b) {
        if (at >= stream.size()) return false;
        b = uint8_t(stream[at++]);
        return true;
    };
    for (int record = 0; record < 683; record++) {
        int tr, sc;
        if (!next(tr) || !next(sc)) break;
        const int track = tr & 0x3F;
        const bool on_disk = track >= 1 && track <= 35 && sc < sectors_on(track);
        const int index = on_disk ? first_index(track) + sc : -1;
        uint8_t sector[256];
        if (on_disk) std::memcpy(sector, image.data() + index * 256, 256);
        int stored = 0;
        auto store = [&](int b) {
            if (stored < 256) sector[stored] = uint8_t(b);
            stored++;
        };
        bool whole = true;
        int b;
        if (tr < 0x40) {
            for (int k = 0; k < 256 && whole; k++) {
                if (next(b)) store(b);
                else whole = false;
            }
        } else if (tr < 0x80) {
            if (next(b)) {
                for (int k = 0; k < 256; k++) store(b);
            } else {
                whole = false;
            }
        } else {
            int count, escape;
            if (!next(count) || !next(escape)) whole = false;
            for (int consumed = 0; whole && consumed < count;) {
                if (!next(b)) {
                    whole = false;
                } else if (b == escape) {
                    int repeat, value;
                    if (!next(repeat) || !next(value)) whole = false;
                    else for (int r = 0; r < repeat; r++) store(value);
                    consumed += 3;
                } else {
                    store(b);
                    consumed += 1;
                }
            }
        }
        if (on_disk) {
            std::memcpy(image.data() + index * 256, sector, 256);
            named[size_t(index)] = whole && stored == 256 ? 1 : 2;
        }
        if (!whole) break;
    }
    m.written = true;
    m.clean = true;
    m.d64.assign(image.begin(), image.end());
    m.q64 += files[0][2];
    m.q64 += files[0][3];
    for (uint32_t s = 0; s < 683; s++) {
        uint8_t x = 0;
        for (int i = 0; i < 256; i++) x ^= image[s * 256 + i];
        if (named[s] != 1) m.clean = false;
        m.q64 += named[s] == 1 ? '+' : 'X';
        m.q64 += char(7);
        m.q64 += char(x);
    }
    return m;
}

void write_file(const char* name, const std::string& bytes)
{
    FILE* f = std::fopen(name, "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) std::abort();
}

std::string read_file(const char* name)
{
    std::string bytes;
    FILE* f = std::fopen(name, "rb");
    if (!f) return "<missing>";
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, got);
    std::fclose(f);
    return bytes;
}

std::set<std::string> folder_entries()
{
    std::set<std::string> names;
    DIR* d = opendir(".");
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.insert(e->d_name);
    closedir(d);
    return names;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "konvo: %s\n", what);
    std::abort();
}

int run_konvo()
{
    char arg0[] = "konvo", arg1[] = "set", arg2[] = "out.d64", arg3[] = "out.q64";
    char* argv[] = {arg0, arg1, arg2, arg3, nullptr};
    in_run = true;
    int status;
    if (setjmp(run_ended) == 0) status = konvo_main(4, argv);
    else status = exit_status;
    in_run = false;
    std::fflush(stdout);
    return status;
}

}  // namespace

extern "C" void __real_exit(int status);

// konvo ends every error with exit(1): inside a run that ends the run only.
extern "C" void __wrap_exit(int status)
{
    if (!in_run) __real_exit(status);
    exit_status = status;
    std::longjmp(run_ended, 1);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char folder[] = "/tmp/fuzz-konvo-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
    setenv("TMPDIR", folder, 1);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 6) return 0;
    std::vector<std::string> files(4);
    size_t at = 6;
    for (int f = 0; f < 3; f++) {
        size_t length = std::min<size_t>(data[2 * f] | data[2 * f + 1] << 8, size - at);
        files[f].assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
    }
    files[3].assign(reinterpret_cast<const char*>(data + at), size - at);
    const char* names[4] = {"1!set", "2!set", "3!set", "4!set"};
    for (int f = 0; f < 4; f++) write_file(names[f], files[f]);

    const int status = run_konvo();
    const Model want = model_conversion(files);
    std::set<std::string> expected(names, names + 4);
    if (status != (want.clean ? 0 : 1)) fail(want.clean ? "a good set was refused" : "a damaged set ended with success");
    if (want.written) {
        if (read_file("out.d64") != want.d64) fail("the D64 image differs from a plain decoding");
        if (read_file("out.q64") != want.q64) fail("the Q64 file differs from a plain decoding");
        expected.insert("out.d64");
        expected.insert("out.q64");
    }
    if (folder_entries() != expected) fail("files left behind that the run should not leave");
    for (const std::string& name : folder_entries()) unlink(name.c_str());
    return 0;
}
