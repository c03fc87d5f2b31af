// The cable file: made for its own user only, and nothing else accepted as one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "cable/cable.h"
#include "tests/support/run_program.h"

namespace {

TEST(CableFileTest, CreatedForItsUserOnlyAndOpenedAgain)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    std::string error;
    CableRegisters* made = cable_create(path, "native", error);
    ASSERT_NE(made, nullptr) << error;
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(cable_create(path, "native", error), nullptr) << "an existing file is never taken over";

    CableRegisters* opened = cable_open(path, error);
    ASSERT_NE(opened, nullptr) << error;
    cable_pc_write(opened, 0x5A);
    EXPECT_EQ(data_lines(cable_far_data(made)), 0x5A & 0x1F);
    EXPECT_EQ(data_writes(cable_far_data(made)), 1u);
    cable_far_write(made, 0xF8);
    EXPECT_EQ(cable_pc_read(opened), 0xF8);
    EXPECT_STREQ(opened->far_end_kind, "native");
    cable_unmap(opened);
    cable_unmap(made);
}

struct RefusalCase {
    const char* name;
    std::string contents;
    mode_t mode;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CableRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(CableRefusalTest, RefusesWhatIsNotACable)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    write_file(path, GetParam().contents);
    chmod(path.c_str(), GetParam().mode);
    std::string error;
    EXPECT_EQ(cable_open(path, error), nullptr);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

std::string cable_bytes(bool right_signature)
{
    CableRegisters r;
    cable_init(&r, "native");
    if (!right_signature) r.magic[0] = 'X';
    return std::string(reinterpret_cast<const char*>(&r), sizeof r);
}

INSTANTIATE_TEST_SUITE_P(Files, CableRefusalTest,
                         ::testing::Values(RefusalCase{"Empty", "", 0600, "wrong size"},
                                           RefusalCase{"Text", "hello", 0600, "wrong size"},
                                           RefusalCase{"WrongSignature", cable_bytes(false), 0600, "signature"},
                                           RefusalCase{"WritableByOthers", cable_bytes(true), 0666, "others may write"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CableFileTest, RefusesDirectoriesAndMissingFiles)
{
    TempDir dir;
    std::string error;
    EXPECT_EQ(cable_open(dir.path(), error), nullptr);
    EXPECT_NE(error.find("Is a directory"), std::string::npos) << error;
    EXPECT_EQ(cable_open(dir.file("nothing"), error), nullptr);
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

}  // namespace
