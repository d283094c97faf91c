// Contents for test files: pseudo-random bytes that differ by seed, the same on every run.
#pragma once

#include <cstddef>
#include <string>

std::string PatternBytes(std::size_t size, unsigned seed = 1);
