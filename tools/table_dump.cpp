// Stand-in for the table dumps of kitdump until the table layer provides them.
#include "tools/table_dump.h"

#include <cstdio>

int kitdump_table(int, char**) {
    std::fprintf(stderr, "kitdump: --table is not built yet\n");
    return 1;
}

int kitdump_version(int, char**) {
    std::fprintf(stderr, "kitdump: --version FILE ROW is not built yet\n");
    return 1;
}
