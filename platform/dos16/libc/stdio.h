// The small runtime's formatted printing: %s, %d (and %%), to standard output.
#pragma once

extern "C" int printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
