// SPDX-License-Identifier: GPL-3.0-or-later
// The file existence test of the image lister and the Zipcode converter.
#pragma once

// 1 when the name `naam` is taken (name_taken: a file, a folder, a link, even
// one that cannot be read or leads nowhere), else 0. A file that exists is
// never taken for absent just because it cannot be opened.
int testen_op_bestaan(const char* naam);
