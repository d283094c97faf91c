// The access code that the fuzz target expects and the seeds carry.
#pragma once
constexpr char FUZZ_ACCESS_CODE[] = "730514";
