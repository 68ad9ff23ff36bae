// The MCP server's protocol side: JSON-RPC 2.0 over standard input and
// output, one message a line, one compact answer a line. One thread and no
// state between messages: each request is answered, written and flushed
// before the next line is read, and every tool call opens the database itself.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "shared/base/json.h"

namespace vantu::mcp {

inline constexpr std::string_view kServerName = "vantu";
inline constexpr std::string_view kServerVersion = "1.0.74";
inline constexpr std::string_view kDefaultProtocolVersion = "2025-06-18";
inline constexpr int kErrorCode = -32000;

// The longest request line read, without its ending: 16 MiB. The largest
// real request is one tool call carrying a text a model wrote in one answer
// (a comment, or details in fenced code, which have no limit of their own):
// at most a few hundred kilobytes, and under 4 MiB even with every character
// escaped; the bound leaves four times that, and is all one line can take.
inline constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;

// One read of standard input.
struct LineRead {
  enum class Kind {
    Line,
    End,
    NotText,  // a whole line that is not valid UTF-8
    TooLong,  // a line past the bound, read to its end and not kept
    Failed,   // the stream reported an error
  };
  Kind kind = Kind::End;
  std::string text;  // the line without its LF or CR LF ending
};

// The next line of a stream the caller has locked (flockfile). A stream in
// non-blocking mode that has no data yet is waited on, not failed: a line
// that arrives in parts is read whole. A line of more than `max_bytes` is read
// on to its end without being kept, so no line can take the machine's memory.
LineRead next_line(std::FILE* in, std::size_t max_bytes = kMaxLineBytes);

// The compact text of the answer to one input line (without its line feed),
// none when the line gets no answer (blank, not one JSON value, or a message
// without `id`). The request's `id` is copied as its own text (white space
// outside strings dropped), so a number no double holds comes back as sent.
std::optional<std::string> answer_line(std::string_view line);

// Writes an answer and a line feed, whole: an output that cannot take it all
// yet (a non-blocking pipe whose reader is slow) is waited for. A real error
// or a reader that has gone drops the rest, and the loop goes on reading.
void write_answer(std::FILE* out, std::string_view answer);

// Answers the lines of `in` on `out` until `in` ends; returns the exit status.
int serve(std::FILE* in, std::FILE* out);

// The program: serves standard input and output; arguments are ignored.
int main();

}  // namespace vantu::mcp
