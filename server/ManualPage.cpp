// zelkor-server-manual FILE: writes the manual page zelkor-server(1), made from the option
// table the server parses its command line with; the package build installs it.
#include "server/ServerOptions.h"

#include <cstdio>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: zelkor-server-manual FILE\n", stderr);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << zelkor::ServerManual();
    out.close();
    return out ? 0 : 1;
}
