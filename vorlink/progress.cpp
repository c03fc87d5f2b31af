// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/progress.h"

#include <cstdio>

#include "image/geometry.h"
#include "platform/delay.h"
#include "vorlink/status_line.h"

namespace {

// Whole seconds as m:ss, rounded up (a second that has begun counts).
void minutes_seconds(char* out, int size, long long ms, bool round_up)
{
    const long long seconds = round_up ? (ms + 999) / 1000 : ms / 1000;
    std::snprintf(out, size_t(size), "%lld:%02lld", seconds / 60, seconds % 60);
}

// Redraws the line when the track or the elapsed second has changed, so
// that a record costs a clock reading and no drawing.
void show(TransferProgress& p, bool track_changed)
{
    const long long now = clock_ms();
    const long long second = (now - p.start_ms) / 1000;
    if (!track_changed && second == p.shown_second) return;
    p.shown_second = second;
    char text[kStatusWidth + 1];
    progress_text(text, sizeof text, p.track, now - p.start_ms, progress_left_ms(p, now));
    status_line_show("%s", text);
}

}  // namespace

void progress_text(char* out, int size, int track, long long elapsed_ms, long long left_ms)
{
    char elapsed[32], left[32];
    minutes_seconds(elapsed, sizeof elapsed, elapsed_ms, false);
    if (left_ms < 0) {
        std::snprintf(out, size_t(size), "Track %d/%d %s", track, kLastTrack, elapsed);
        return;
    }
    minutes_seconds(left, sizeof left, left_ms, true);
    std::snprintf(out, size_t(size), "Track %d/%d %s, about %s left", track, kLastTrack, elapsed, left);
}

long long progress_left_ms(const TransferProgress& p, long long now_ms)
{
    const int paced = p.sectors - p.pace_from_sectors;
    if (p.pace_from_ms < 0 || paced <= 0 || now_ms <= p.pace_from_ms) return -1;
    const long long left = kTotalSectors - p.sectors;
    return (now_ms - p.pace_from_ms) * left / paced;
}

void progress_track(TransferProgress& p, int track)
{
    if (p.start_ms < 0) p.start_ms = clock_ms();
    p.track = track;
    show(p, true);
}

void progress_sector(TransferProgress& p)
{
    if (p.sectors < kTotalSectors) p.sectors++;
    show(p, false);
}

void progress_track_done(TransferProgress& p)
{
    if (p.pace_from_ms < 0) {
        p.pace_from_ms = clock_ms();
        p.pace_from_sectors = p.sectors;
    }
}
