// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/testen_op_bestaan.h"

#include "platform/file_checks.h"

int testen_op_bestaan(const char* naam)
{
    return name_taken(naam) ? 1 : 0;
}
