// SPDX-License-Identifier: GPL-3.0-or-later
// The emulated machines and the wires they meet on never include their host:
// nothing in c64/, drive/, m6502/ or wires/ includes a header of the
// simulator, the cable, the link, the transfer tool or the platform layer.
// The one exception is platform/file_checks.h, the check every program makes
// on a file name before it opens it (a plain file, never a FIFO): it holds no
// state of the host. And the machines meet only through the wires: the C64
// and the drive never include each other, and the wires include neither.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const kHostFolders[] = {"c64sim/", "cable/", "link/", "vorlink/", "platform/"};
const char* const kAllowed[] = {"platform/file_checks.h"};

// Each machine's folder with the other machines it must not include.
struct Layer {
    const char* folder;
    std::vector<const char*> others;
};
const Layer kLayers[] = {
    {"c64", {"drive/"}},
    {"drive", {"c64/"}},
    {"m6502", {"c64/", "drive/"}},
    {"wires", {"c64/", "drive/", "m6502/"}},
};

bool forbidden(const Layer& layer, const std::string& header)
{
    for (const char* allowed : kAllowed)
        if (header == allowed) return false;
    for (const char* folder : kHostFolders)
        if (header.rfind(folder, 0) == 0) return true;
    for (const char* folder : layer.others)
        if (header.rfind(folder, 0) == 0) return true;
    return false;
}

// "file: header" for every forbidden include in `file`.
void forbidden_includes(const Layer& layer, const fs::path& file, const std::string& name,
                        std::vector<std::string>& found)
{
    static const std::regex include(R"(^\s*#\s*include\s*"([^"]+)\")");
    std::ifstream in(file);
    std::string line;
    std::smatch match;
    while (std::getline(in, line))
        if (std::regex_search(line, match, include) && forbidden(layer, match[1].str()))
            found.push_back(name + ": " + match[1].str());
}

std::vector<std::string> machine_includes_of_host(const fs::path& root)
{
    std::vector<std::string> found;
    for (const Layer& layer : kLayers) {
        if (!fs::is_directory(root / layer.folder)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / layer.folder)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".h" || ext == ".cpp"))
                forbidden_includes(layer, entry.path(), fs::relative(entry.path(), root).string(), found);
        }
    }
    return found;
}

TEST(LayersTest, NoMachineIncludesItsHostOrAnotherMachine)
{
    const std::vector<std::string> found = machine_includes_of_host(KIT_SOURCE_DIR);
    std::string list;
    for (const std::string& f : found) list += "\n  " + f;
    EXPECT_TRUE(found.empty()) << "a machine includes its host or another machine:" << list;
}

TEST(LayersTest, TheCheckTellsAHostHeaderFromAnAllowedOne)
{
    const fs::path root = fs::temp_directory_path() / ("layers_test_" + std::to_string(::getpid()));
    fs::create_directories(root / "drive");
    std::ofstream(root / "drive" / "a.cpp") << "#include \"drive/bus.h\"\n"
                                               "#include \"wires/board.h\"\n"
                                               "#include \"platform/file_checks.h\"\n"
                                               "  #  include \"c64sim/sim_log.h\"\n"
                                               "#include \"c64/machine.h\"\n"
                                               "#include <cable/cable.h>\n";
    const std::vector<std::string> found = machine_includes_of_host(root);
    fs::remove_all(root);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "drive/a.cpp: c64sim/sim_log.h");
    EXPECT_EQ(found[1], "drive/a.cpp: c64/machine.h");
}

}  // namespace
