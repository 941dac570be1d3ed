/*
 * Trims the tail by moving two indexes over the platform's bytes, then capitalises the resulting
 * Str in place.
 */
#include "shared/command_tail.h"

#include "platform/platform.h"

Str ReadCommandTail() {
  uint16_t length = 0;
  const uint8_t* tail = plat::CommandTail(length);
  int start = 0;
  while (start < length && tail[start] == ' ') ++start;
  int end = start;
  while (end < length && tail[end] != '\r' && tail[end] != 0) ++end;
  while (end > start && tail[end - 1] == ' ') --end;
  // A blank or empty tail arrives with start == end, giving length 0.
  Str text(tail + start, end - start);
  for (int i = 0; i < text.Len(); ++i) {
    uint8_t& c = text.Data()[i];
    if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  }
  return text;
}
