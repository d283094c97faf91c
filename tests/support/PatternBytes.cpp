/*
 * Fills the string from a linear congruential generator, taking bits 16 to 23 because its lowest
 * bits repeat quickly.
 */
#include "PatternBytes.h"

std::string PatternBytes(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<char>(state >> 16);
    }
    return bytes;
}
