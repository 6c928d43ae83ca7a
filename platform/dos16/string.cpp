// The string and memory routines of the small runtime. Plain loops: the build keeps the compiler from
// turning them back into calls to themselves.
#include <string.h>

extern "C" {

size_t strlen(const char* s) {
  size_t n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

char* strcpy(char* destination, const char* source) {
  char* d = destination;
  while ((*d++ = *source++) != '\0') {
  }
  return destination;
}

char* strcat(char* destination, const char* source) {
  strcpy(destination + strlen(destination), source);
  return destination;
}
}
