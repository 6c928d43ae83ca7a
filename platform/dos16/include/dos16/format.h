// The small runtime's formatted printing, apart from where the characters go: %s, %d (an int in signed
// decimal) and %%. Any other conversion is written as it stands.
#pragma once

#include <stdarg.h>
#include <stdint.h>

namespace dos16 {

// Gives each character to `out`, a callable taking a char.
template <typename Put>
void Format(Put out, const char* format, va_list args) {
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') {
      out(*p);
      continue;
    }
    switch (*++p) {
      case 's':
        for (const char* s = va_arg(args, const char*); *s != '\0'; ++s) out(*s);
        break;
      case 'd': {
        const int value = va_arg(args, int);
        char digits[10];
        int n = 0;
        uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
        do {
          digits[n++] = static_cast<char>('0' + magnitude % 10);
          magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) out('-');
        while (n > 0) out(digits[--n]);
        break;
      }
      case '%':
        out('%');
        break;
      case '\0':  // a lone % at the end
        out('%');
        return;
      default:
        out('%');
        out(*p);
    }
  }
}

}  // namespace dos16
