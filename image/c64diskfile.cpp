// SPDX-License-Identifier: GPL-3.0-or-later
#include "image/c64diskfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/cleanup_files.h"
#include "platform/file_checks.h"

namespace {

constexpr size_t kMaxBaseName = 75;  // leaves room for ".D64" and the terminator

void setpath(char* path, const char* base, size_t baselen, const char* extension)
{
    memcpy(path, base, baselen);
    strcpy(path + baselen, extension);
}

// Length of an open stream, found by seeking to its end; -1 when it cannot
// be found. Leaves the stream at its end.
long streamlength(FILE* fp)
{
    if (fseek(fp, 0, SEEK_END) != 0) return -1;
    return ftell(fp);
}

// A final name that something other than a regular file holds (a FIFO, a
// device, a directory) is never written over.
bool takenbyotherthanfile(const char* path)
{
    return name_taken(path) && !is_regular_file(path);
}

// Reads n bytes; whatever a short read (or a missing stream) leaves unread
// becomes 0, so that the caller never sees stale buffer contents.
void readbytes(FILE* fp, uint8_t* p, size_t n)
{
    size_t got = fp ? fread(p, 1, n, fp) : 0;
    if (got < n) memset(p + got, 0, n - got);
}

// Remembers the first write failure of the pair: later failures are usually
// consequences of the first one, and the first one names the cause.
void notewritefailure(c64diskfile& f, const char* path)
{
    if (f.firstwritefile) return;
    f.firstwriteerrno = errno ? errno : EIO;
    f.firstwritefile = path;
}

// The file mode an ordinary output gets: what the user's umask leaves of
// 0666. mkostemps creates its file as 0600.
mode_t output_mode()
{
    const mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

constexpr char kTemporarySuffix[] = ".part";

// Creates a new file beside `finalpath` under a name that nobody can
// foresee (random letters, created exclusively: a name someone else made
// first is never opened, another is drawn), remembered for removal if a
// signal ends the program. The signals are held off between the creation
// and the remembering, so that neither a file nobody removes nor a
// remembered name that is someone else's file can come of them.
FILE* createtemporary(const char* finalpath, char* tmp, size_t tmpsize)
{
    sigset_t ending, saved;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    if (size_t(snprintf(tmp, tmpsize, "%s.XXXXXX%s", finalpath, kTemporarySuffix)) >= tmpsize) {
        tmp[0] = '\0';
        errno = ENAMETOOLONG;
        return nullptr;
    }
    sigprocmask(SIG_BLOCK, &ending, &saved);
    int fd = mkostemps(tmp, int(sizeof kTemporarySuffix - 1), O_CLOEXEC);
    int saved_errno = errno;
    bool remembered = fd >= 0 && cleanup_add(tmp);
    if (fd >= 0 && !remembered) {
        ::close(fd);
        unlink(tmp);
        saved_errno = EMFILE;
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (remembered) {
        FILE* fp = fchmod(fd, output_mode()) == 0 ? fdopen(fd, "wb") : nullptr;
        if (fp) return fp;
        saved_errno = errno;
        ::close(fd);
        unlink(tmp);
        cleanup_forget(tmp);
    }
    errno = saved_errno;
    tmp[0] = '\0';
    return nullptr;
}

void removetemporary(char* tmp)
{
    if (!tmp[0]) return;
    unlink(tmp);
    cleanup_forget(tmp);
    tmp[0] = '\0';
}

void renametemporary(c64diskfile& f, char* tmp, const char* finalpath)
{
    errno = 0;
    if (rename(tmp, finalpath) != 0) {
        notewritefailure(f, finalpath);
        return;
    }
    cleanup_forget(tmp);
    tmp[0] = '\0';
}

// The old companion goes first, so that a crash between the renames can
// leave a new image without companion but never beside the old one.
void commitpair(c64diskfile& f)
{
    errno = 0;
    if (unlink(f.fnameq64) != 0 && errno != ENOENT) notewritefailure(f, f.fnameq64);
    if (!f.firstwritefile) renametemporary(f, f.tmpd64, f.fnamed64);
    if (!f.firstwritefile) renametemporary(f, f.tmpq64, f.fnameq64);
}

void writebytes(c64diskfile& f, FILE* fp, const char* path, const uint8_t* p, size_t n)
{
    if (!fp) return;
    errno = 0;
    if (fwrite(p, 1, n, fp) != n) notewritefailure(f, path);
}

// Pushes the stream's buffer to the file so that a full disk shows now,
// not only when the stream is closed.
void flushstream(c64diskfile& f, FILE* fp, const char* path)
{
    if (!fp) return;
    errno = 0;
    if (fflush(fp) != 0 || ferror(fp)) notewritefailure(f, path);
}

void flushpair(c64diskfile& f)
{
    flushstream(f, f.fpd64, f.fnamed64);
    flushstream(f, f.fpq64, f.fnameq64);
}

// Seeks a stream of the pair to its start; false (and noted as a write
// failure, since what follows would land in the wrong place) when it cannot.
bool seekstart(c64diskfile& f, FILE* fp, const char* path)
{
    if (!fp) return false;
    errno = 0;
    if (fseek(fp, 0, SEEK_SET) == 0) return true;
    notewritefailure(f, path);
    return false;
}

// Closes one stream of the pair. A write pair counts a failed close as a
// failed write (the last buffered bytes may be lost).
void closestream(c64diskfile& f, FILE*& fp, const char* path)
{
    if (!fp) return;
    errno = 0;
    int rc = fclose(fp);
    fp = nullptr;
    if (f.mode == WRITE && rc != 0) notewritefailure(f, path);
}

int openforwriting(c64diskfile& f)
{
    f.firstwriteerrno = 0;
    f.firstwritefile = nullptr;
    f.trackswritten = 0;
    f.idstored = false;
    if (takenbyotherthanfile(f.fnamed64) || takenbyotherthanfile(f.fnameq64)) return 0;
    f.fpd64 = createtemporary(f.fnamed64, f.tmpd64, sizeof f.tmpd64);
    if (!f.fpd64) return 0;
    f.fpq64 = createtemporary(f.fnameq64, f.tmpq64, sizeof f.tmpq64);
    if (!f.fpq64) {
        fclose(f.fpd64);
        f.fpd64 = nullptr;
        removetemporary(f.tmpd64);
        return 0;
    }
    // Placeholder for the disk ID; putid overwrites it once the ID is known.
    f.fhdr = {0x00, 0x00};
    const uint8_t header[2] = {f.fhdr.id1, f.fhdr.id2};
    writebytes(f, f.fpq64, f.fnameq64, header, sizeof header);
    return 1;
}

// Opens the companion of a read pair when it has the right length and its
// header can be read; otherwise the pair goes on without one.
void opencompanion(c64diskfile& f)
{
    FILE* fp = open_regular_file(f.fnameq64, "rb");
    if (!fp) return;
    uint8_t header[2];
    if (streamlength(fp) == kQ64Size && fseek(fp, 0, SEEK_SET) == 0 &&
        fread(header, 1, sizeof header, fp) == sizeof header) {
        f.fhdr = {header[0], header[1]};
        f.fpq64 = fp;
        return;
    }
    fclose(fp);
}

int openforreading(c64diskfile& f)
{
    f.fpd64 = open_regular_file(f.fnamed64, "rb");
    if (!f.fpd64) return 0;
    const D64Variant* variant = d64_variant_of_length(streamlength(f.fpd64));
    if (!variant || fseek(f.fpd64, 0, SEEK_SET) != 0) {
        fclose(f.fpd64);
        f.fpd64 = nullptr;
        f.fpq64 = nullptr;
        return 0;
    }
    f.tracks = variant->tracks;
    f.fhdr = {kDefaultId1, kDefaultId2};
    opencompanion(f);
    return 1;
}

}  // namespace

c64diskfile::c64diskfile(accesstype m)
    : fpd64(nullptr), fpq64(nullptr), fnamed64{}, fnameq64{}, fhdr{0x00, 0x00}, mode(m),
      tracks(kTrackCount), firstwriteerrno(0), firstwritefile(nullptr), tmpd64{}, tmpq64{}, trackswritten(0),
      idstored(false)
{
}

c64diskfile::~c64diskfile()
{
    close(0);
}

void c64diskfile::setname(const char* s)
{
    size_t len = strnlen(s, kMaxBaseName);
    // A name cut at the limit loses a whole UTF-8 character, never a part.
    if (s[len] != '\0') {
        while (len > 0 && (static_cast<unsigned char>(s[len]) & 0xC0) == 0x80) len--;
    }
    setpath(fnamed64, s, len, ".D64");
    setpath(fnameq64, s, len, ".Q64");
}

accesstype c64diskfile::getmode()
{
    return mode;
}

int c64diskfile::exists()
{
    if (fpd64 || fpq64) return 1;
    if (name_taken(fnamed64)) return 1;
    if (name_taken(fnameq64)) return 2;
    return 0;
}

int c64diskfile::open()
{
    if (fpd64) return 0;
    return mode == WRITE ? openforwriting(*this) : openforreading(*this);
}

void c64diskfile::close(int error)
{
    tracks = kTrackCount;
    const bool wasopen = fpd64 != nullptr;
    closestream(*this, fpd64, fnamed64);
    closestream(*this, fpq64, fnameq64);
    if (mode != WRITE) return;
    const bool complete = trackswritten == kTrackCount && idstored;
    if (wasopen && error == 0 && complete && !firstwritefile) commitpair(*this);
    removetemporary(tmpd64);
    removetemporary(tmpq64);
}

void c64diskfile::positiontr(int track)
{
    long n = sectors_before_track(track);
    if (fpd64) fseek(fpd64, n * kSectorBytes, SEEK_SET);
    if (fpq64) fseek(fpq64, kQ64HeaderSize + kQ64BytesPerSector * n, SEEK_SET);
}

void c64diskfile::gettrack(int track, uint8_t* buf)
{
    const int sectors = calcsectors(track);
    for (int s = 0; s < sectors; s++) {
        uint8_t* r = buf + kRecordSize * s;
        r[kRecordTrack] = uint8_t(track);
        r[kRecordSector] = uint8_t(s);
        if (fpq64) {
            uint8_t info[3];
            readbytes(fpq64, info, sizeof info);
            r[kRecordStatus] = info[0];
            r[kRecordMarker] = info[1];
            r[kRecordChecksum] = info[2];
        } else {
            r[kRecordStatus] = kDefaultStatus;
            r[kRecordMarker] = kDefaultMarker;
        }
        readbytes(fpd64, r + kRecordData, kSectorBytes);
        if (!fpq64) r[kRecordChecksum] = sector_checksum(r + kRecordData);
    }
}

void c64diskfile::puttrack(int track, const uint8_t* buf)
{
    const int sectors = calcsectors(track);
    for (int s = 0; s < sectors; s++) {
        const uint8_t* r = buf + kRecordSize * s;
        writebytes(*this, fpq64, fnameq64, r + kRecordStatus, 2);  // status, marker
        writebytes(*this, fpd64, fnamed64, r + kRecordData, kSectorBytes);
        writebytes(*this, fpq64, fnameq64, r + kRecordChecksum, 1);
    }
    flushpair(*this);
    if (fpd64) trackswritten++;
}

void c64diskfile::getid(uint8_t& id1, uint8_t& id2)
{
    id1 = fhdr.id1;
    id2 = fhdr.id2;
}

void c64diskfile::putid(uint8_t& id1, uint8_t& id2)
{
    fhdr = {id1, id2};
    bool atheader = seekstart(*this, fpq64, fnameq64);
    seekstart(*this, fpd64, fnamed64);
    const uint8_t header[2] = {fhdr.id1, fhdr.id2};
    if (atheader) writebytes(*this, fpq64, fnameq64, header, sizeof header);
    flushpair(*this);
    if (fpq64) idstored = true;
}

int c64diskfile::writeerror()
{
    return firstwriteerrno;
}

const char* c64diskfile::failedfile()
{
    return firstwritefile;
}
