// The small runtime's string and memory routines.
#pragma once

#include <stddef.h>

extern "C" {
char* strcpy(char* destination, const char* source);
char* strcat(char* destination, const char* source);
size_t strlen(const char* s);
void* memcpy(void* destination, const void* source, size_t n);
// The regions may overlap: a destination above the source is filled from the last byte down,
// unlike memcpy's upward copy.
void* memmove(void* destination, const void* source, size_t n);
void* memset(void* s, int c, size_t n);
}
