// File existence test shared by the image lister and the Zipcode converter.
#pragma once

// 1 when the file `naam` can be opened for reading (it is closed again at
// once), else 0.
int testen_op_bestaan(const char* naam);
