// SPDX-License-Identifier: GPL-3.0-or-later
// The virtual cable as vorlink's port: a cable file replaced at its path (a
// simulator started again) is found at the next look, and nothing changes
// while no new cable is there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

#include "cable/cable.h"
#include "platform/port.h"
#include "tests/support/run_program.h"

namespace {

uint8_t data_of(const CableRegisters* cable) { return uint8_t(cable->data.load() & 0xFF); }

TEST(PortOnTheVirtualCable, FollowsACableMadeAfreshAtItsPath)
{
    TempDir dir;
    const std::string path = dir.file("cable");
    std::string error;
    CableRegisters* first = cable_create(path, "native", error);
    ASSERT_NE(first, nullptr) << error;
    setenv("VORLINK_CABLE", path.c_str(), 1);
    const int base = port_lpt_base(1);
    ASSERT_NE(base, 0);

    port_write(base, 0x12);
    port_renew(base);
    port_write(base, 0x13);
    EXPECT_EQ(data_of(first), 0x13) << "the same file: the same cable";

    unlink(path.c_str());
    port_renew(base);
    port_write(base, 0x14);
    EXPECT_EQ(data_of(first), 0x14) << "no new cable yet: the old one stays";

    write_file(path, "not a cable");
    port_renew(base);
    port_write(base, 0x15);
    EXPECT_EQ(data_of(first), 0x15) << "a file that is no cable is not taken";
    unlink(path.c_str());

    CableRegisters* second = cable_create(path, "native", error);
    ASSERT_NE(second, nullptr) << error;
    port_renew(base);
    port_write(base, 0x16);
    EXPECT_EQ(data_of(second), 0x16);
    EXPECT_EQ(data_of(first), 0x15);
    cable_far_write(second, 0x5A);
    EXPECT_EQ(port_read(base + 1), 0x5A);
    cable_unmap(first);
    cable_unmap(second);
    unsetenv("VORLINK_CABLE");
}

}  // namespace
