// SPDX-License-Identifier: GPL-3.0-or-later
#include "tabulo/entry_text.h"

int filter_entry_byte(int b)
{
    if (b >= 0x61 && b <= 0x7A) b -= 0x20;
    if (b > 0x5D || (b >= 0x01 && b <= 0x1F)) b = 0x20;
    return b;
}

const char* file_type_name(int type_byte)
{
    static const char* const names[16] = {"DEL", "SEQ", "PRG", "USR", "REL", "EL?", "EQ?", "RG?",
                                          "SR?", "EL?", "L??", "Q??", "G?B", "R?L", "L?O", "H?C"};
    return names[type_byte & 0x0F];
}

const char* open_file_marker(int type_byte)
{
    return (type_byte & 0xF0) == 0 ? "*" : " ";
}

const char* locked_marker(int type_byte)
{
    return (type_byte & 0x40) != 0 ? "<" : "";
}
