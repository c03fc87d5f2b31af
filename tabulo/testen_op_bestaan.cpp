#include "tabulo/testen_op_bestaan.h"

#include <cstdio>

int testen_op_bestaan(const char* naam)
{
    FILE* f = std::fopen(naam, "r");
    if (!f) return 0;
    std::fclose(f);
    return 1;
}
