// SPDX-License-Identifier: GPL-3.0-or-later
// Every source file of the kit names its licence in its first lines, so a
// file copied out of the tree on its own still says under what terms.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const char* const licence_line = "SPDX-License-Identifier: GPL-3.0-or-later";

bool starts_with_shebang(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    char head[2] = {0, 0};
    in.read(head, 2);
    return in.gcount() == 2 && head[0] == '#' && head[1] == '!';
}

// Source is what a person edits to build or test the kit: C++, CMake,
// assembly and its linker configurations, and scripts. The type-in loader
// is typed by hand on the C64 and carries no comment, and documents, manual
// pages and data are not source.
bool is_source(const fs::path& file)
{
    const std::string name = file.filename().string();
    const std::string ext = file.extension().string();
    if (name == "CMakeLists.txt") return true;
    for (const char* e : {".cpp", ".h", ".s", ".inc", ".cfg", ".cmake", ".in", ".py", ".sh"})
        if (ext == e) return true;
    return ext.empty() && starts_with_shebang(file);
}

bool skipped_folder(const fs::path& dir)
{
    const std::string name = dir.filename().string();
    return name == ".git" || name.rfind("build", 0) == 0 || name == "Testing";
}

bool names_licence(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    for (int i = 0; i < 3 && std::getline(in, line); i++)
        if (line.find(licence_line) != std::string::npos) return true;
    return false;
}

std::vector<std::string> sources_without_licence(const fs::path& root)
{
    std::vector<std::string> missing;
    fs::recursive_directory_iterator it(root), end;
    for (; it != end; ++it) {
        if (it->is_directory() && skipped_folder(it->path())) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && is_source(it->path()) && !names_licence(it->path()))
            missing.push_back(fs::relative(it->path(), root).string());
    }
    return missing;
}

}  // namespace

TEST(Licence, EverySourceFileNamesItInItsFirstLines)
{
    const std::vector<std::string> missing = sources_without_licence(KIT_SOURCE_DIR);
    std::string list;
    for (const std::string& f : missing) list += "\n  " + f;
    EXPECT_TRUE(missing.empty()) << "no '" << licence_line << "' in the first lines of:" << list;
}

TEST(Licence, TheLicenceTextIsInTheTree)
{
    std::ifstream in(fs::path(KIT_SOURCE_DIR) / "LICENSE");
    std::string first;
    std::getline(in, first);
    EXPECT_NE(first.find("GNU GENERAL PUBLIC LICENSE"), std::string::npos);
}
