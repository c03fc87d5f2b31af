// SPDX-License-Identifier: GPL-3.0-or-later
#include "vorlink/companion_options.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/port.h"
#include "vorlink/companion_transfer.h"
#include "vorlink/no_port.h"

namespace {

constexpr const char* kCompanionFile = "vorlink64.prg";
constexpr const char* kInstalledFolder = "share/c64-disk-kit/";
constexpr int kNoPortStatus = 1;  // as vorlink itself without a port

int lpt_from_arguments(int argc, char** argv)
{
    int lpt = 1;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (std::strlen(a) >= 4 && std::tolower((unsigned char)a[0]) == 'l' &&
            std::tolower((unsigned char)a[1]) == 'p' && std::tolower((unsigned char)a[2]) == 't')
            lpt = a[3] - '0';
    }
    return lpt;
}

bool has_argument(int argc, char** argv, const char* wanted)
{
    for (int i = 1; i < argc; i++)
        if (std::strcmp(argv[i], wanted) == 0) return true;
    return false;
}

// The folder of the running program, with a trailing slash, or "".
std::string program_folder()
{
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    std::string p(path, size_t(n));
    size_t slash = p.rfind('/');
    return slash == std::string::npos ? "" : p.substr(0, slash + 1);
}

// The folder above `folder` (which ends in a slash), with a trailing slash.
std::string parent_folder(const std::string& folder)
{
    if (folder.size() < 2) return folder;
    size_t slash = folder.rfind('/', folder.size() - 2);
    return slash == std::string::npos ? "" : folder.substr(0, slash + 1);
}

// Where vorlink64.prg is looked for, in this order: share/c64-disk-kit/
// beside the installed program's bin/ folder, the folder this vorlink was
// built in, and the current folder.
std::vector<std::string> companion_places()
{
    std::vector<std::string> places;
    const std::string folder = program_folder();
    if (!folder.empty()) places.push_back(parent_folder(folder) + kInstalledFolder + kCompanionFile);
    places.push_back(std::string(KIT_BUILD_BIN_DIR) + "/" + kCompanionFile);
    places.push_back(kCompanionFile);
    return places;
}

// The first of those places that can be opened; `tried` lists those that
// could not.
bool read_companion(std::vector<uint8_t>& prg, std::string& found, std::string& tried)
{
    for (const std::string& path : companion_places()) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            tried += (tried.empty() ? "" : ", ") + path;
            continue;
        }
        prg.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        found = path;
        return true;
    }
    return false;
}

int open_port(int argc, char** argv)
{
    const int lpt = lpt_from_arguments(argc, argv);
    const int port = (lpt >= 1 && lpt <= 4) ? port_lpt_base(lpt) : 0;
    if (port == 0) say_no_port(lpt);
    return port;
}

}  // namespace

bool run_companion_option(int argc, char** argv, int& status)
{
    const bool send = has_argument(argc, argv, "--send-companion");
    const bool test = has_argument(argc, argv, "--line-test");
    if (!send && !test) return false;
    status = 0;
    if (send && test) {
        std::printf("vorlink: --send-companion and --line-test go one at a time\n");
        status = 1;
        return true;
    }
    std::vector<uint8_t> prg;
    std::string found;
    if (send) {
        std::string tried;
        if (!read_companion(prg, found, tried)) {
            std::printf("vorlink: %s not found (looked for %s)\n", kCompanionFile, tried.c_str());
            status = 1;
            return true;
        }
        // A file that cannot be sent is refused before the port is touched.
        CompanionStream stream;
        std::string error;
        if (!companion_stream(prg, stream, error)) {
            std::printf("vorlink: %s: %s\n", found.c_str(), error.c_str());
            status = 1;
            return true;
        }
    }
    const int port = open_port(argc, argv);
    if (port == 0) {
        status = kNoPortStatus;
        return true;
    }
    status = send ? send_companion(port, prg, found) : line_test(port);
    return true;
}
