// SPDX-License-Identifier: GPL-3.0-or-later
// Every installed program answers --version with the kit's version, the
// same for all of them; the banners some print at start keep their own
// historic numbers.
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "kit_version.h"
#include "tests/support/run_program.h"

namespace {

TEST(Versions, EveryProgramSaysTheKitsVersion)
{
    std::stringstream programs(KIT_PROGRAMS);
    int seen = 0;
    for (std::string program; std::getline(programs, program, ',');) {
        SCOPED_TRACE(program);
        const ProgramResult r = run_program({kit_program(program), "--version"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, program + " " + KIT_VERSION + "\n");
        EXPECT_EQ(r.err, "");
        seen++;
    }
    EXPECT_GT(seen, 0);
}

}  // namespace
