/*
 * Skips two leading characters and returns a view, into the caller's text, up to the next
 * separator.
 */
#include "standin/time_transport.h"

#include "machine/bytes.h"

namespace standin {

std::string_view ComputerNameOf(std::string_view server) {
  if (server.size() < 2) return {};
  std::string_view rest = server.substr(2);
  size_t end = 0;
  while (end < rest.size() && !IsSeparator(rest[end])) ++end;
  return rest.substr(0, end);
}

}  // namespace standin
