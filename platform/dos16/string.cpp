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

void* memcpy(void* destination, const void* source, size_t n) {
  char* d = static_cast<char*>(destination);
  const char* s = static_cast<const char*>(source);
  while (n-- != 0) *d++ = *s++;
  return destination;
}

void* memmove(void* destination, const void* source, size_t n) {
  char* d = static_cast<char*>(destination);
  const char* s = static_cast<const char*>(source);
  if (d <= s) return memcpy(destination, source, n);
  while (n-- != 0) d[n] = s[n];
  return destination;
}

void* memset(void* s, int c, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(s);
  while (n-- != 0) *p++ = static_cast<unsigned char>(c);
  return s;
}
}
