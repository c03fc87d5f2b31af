// SPDX-License-Identifier: GPL-3.0-or-later
// The C64's end of the link is assembly and cannot include link/protocol.h:
// every constant the two ends share is read from companion/*.s and *.inc
// and checked against the C++ definition, so that a change on one side
// alone fails here and not on a cable.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "c64/kernal.h"
#include "image/geometry.h"
#include "image/sector_status.h"
#include "link/protocol.h"

namespace {

struct Definition {
    std::string file;
    std::string value;  // as written after the '='
};

// Every "NAME = value" line of the companion's sources, by name.
std::multimap<std::string, Definition> assembly_definitions()
{
    std::multimap<std::string, Definition> found;
    const std::filesystem::path folder = std::filesystem::path(KIT_SOURCE_DIR) / "companion";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".s" && ext != ".inc") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) {
            const size_t comment = line.find(';');
            if (comment != std::string::npos) line.erase(comment);
            size_t i = 0;
            while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_')) i++;
            if (i == 0 || !std::isalpha(static_cast<unsigned char>(line[0]))) continue;
            const std::string name = line.substr(0, i);
            while (i < line.size() && line[i] == ' ') i++;
            if (i >= line.size() || line[i] != '=') continue;
            std::string value = line.substr(i + 1);
            value.erase(0, value.find_first_not_of(' '));
            value.erase(value.find_last_not_of(" \t") + 1);
            found.insert({name, Definition{entry.path().filename().string(), value}});
        }
    }
    return found;
}

// $hex, %binary, decimal or 'c'; -1 for anything else (an expression).
long assembly_number(const std::string& v)
{
    if (v.size() == 3 && v[0] == '\'' && v[2] == '\'') return static_cast<unsigned char>(v[1]);
    char* end = nullptr;
    long n = -1;
    if (!v.empty() && v[0] == '$') n = std::strtol(v.c_str() + 1, &end, 16);
    else if (!v.empty() && v[0] == '%') n = std::strtol(v.c_str() + 1, &end, 2);
    else if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0]))) n = std::strtol(v.c_str(), &end, 10);
    return end && *end == 0 && end != v.c_str() ? n : -1;
}

TEST(ProtocolConstantsTest, TheAssemblyEndDefinesEachSharedConstantAsTheCppEndDoes)
{
    struct Shared {
        const char* name;  // in the assembly
        long value;        // the C++ definition
    };
    const Shared shared[] = {
        // the lines and the handshake
        {"LINES_MASK", kLinkLinesMask},
        {"TOGGLE", kLinkToggle},
        {"ECHO_FLIP", kLinkEchoFlip},
        {"SWEEP_LEN", kLinkSweepValues},
        {"SWEEP_FINAL", kLinkSweepConfirm},
        {"CONFIRM", kLinkConfirmAnswer},
        {"CONFIRM_ANSWER", kLinkConfirmAnswer},
        {"TURN_TO_C64", kLinkTurnToC64},
        {"TURN_C64_OK", kLinkTurnToC64Ok},
        {"TURN_FROM_C64", kLinkTurnFromC64},
        {"TURN_FROM_OK", kLinkTurnFromC64Ok},
        {"REPLY_OK", kLinkAccept},
        {"REPLY_BAD", kLinkReject},
        // the operations
        {"GO_ON", kLinkGoOn},
        {"WRITTEN", kLinkWritten},
        // the sector record and the disk
        {"RECORD_SIZE", kRecordSize},
        {"RECORD_DATA", kRecordData},
        {"RECORD_CHECK", kRecordChecksum},
        {"DATA_MARKER", kDefaultMarker},
        {"LAST_TRACK", kLastTrack},
        {"DIRECTORY_TRACK", kDirectoryTrack},
        {"MAX_SECTORS", kMaxSectorsPerTrack},
        {"STATUS_OK", kStatusOk},
        {"STATUS_NOT_READY", kStatusNotReady},
        {"STATUS_NO_DEVICE", kStatusNoDevice},
        {"STATUS_OTHER", kStatusOtherError},
        {"NOT_READY", kDosErrorNotReady},
        // the KERNAL the companion calls
        {"NOT_PRESENT", kErrDeviceNotPresent},
        {"READST", kReadst},
        {"SETLFS", kSetlfs},
        {"SETNAM", kSetnam},
        {"OPEN", kOpen},
        {"CLOSE", kClose},
        {"CHKIN", kChkin},
        {"CHKOUT", kChkout},
        {"CLRCHN", kClrchn},
        {"CHRIN", kChrin},
        {"CHROUT", kChrout},
        {"SAVE", kSave},
        {"GETIN", kGetin},
        {"CLALL", kClall},
        {"NMI_VECTOR", kNmiVector},
    };
    const auto found = assembly_definitions();
    for (const Shared& s : shared) {
        SCOPED_TRACE(s.name);
        const auto range = found.equal_range(s.name);
        EXPECT_NE(range.first, range.second) << s.name << " is defined nowhere in companion/";
        for (auto it = range.first; it != range.second; ++it)
            EXPECT_EQ(assembly_number(it->second.value), s.value)
                << it->second.file << ": " << s.name << " = " << it->second.value;
    }
}

TEST(ProtocolConstantsTest, ReadsTheNumberFormsTheAssemblyUses)
{
    struct Case {
        const char* text;
        long value;
    };
    const Case cases[] = {{"$1F", 0x1F}, {"%101", 5}, {"261", 261}, {"'+'", '+'}, {"$80 | K_VALID", -1}, {"", -1}};
    for (const Case& c : cases) EXPECT_EQ(assembly_number(c.text), c.value) << c.text;
}

}  // namespace
