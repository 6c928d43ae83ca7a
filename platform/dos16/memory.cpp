// The memory routines of the small runtime, which the compiler also calls for copies and fills of its own.
// They call nothing and keep nothing, so resident code may share them (programs/qredir/qredir.ld places
// this library in QREDIR's resident part). Plain loops: the build keeps the compiler from turning them
// back into calls to themselves.
#include <string.h>

extern "C" {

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
