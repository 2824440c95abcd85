// Text from the input, as an error message may show it.  Input can hold
// anything: control bytes that would move a terminal's cursor or change
// its colours, bytes that are not UTF-8, a field of a megabyte.  A message
// shows such text escaped and cut short, so that it stays one readable
// line whatever the input was.
#pragma once

#include <stddef.h>

#include <string>
#include <string_view>

namespace tovanhost {

// `text` with each control byte, DEL and each byte that is not part of
// valid UTF-8 written as \xHH (\t, \n and \r by those names), and a
// backslash as \\; when the text has more than `limit` bytes, its first
// characters up to `limit` bytes and "... (N bytes)".
inline constexpr size_t kShownTextLimit = 40;

std::string shown_text(std::string_view text, size_t limit = kShownTextLimit);

}  // namespace tovanhost
