// A progress line on standard error for a long table run: percent of the
// input's bytes, rows per second and time left, rewritten in place at
// most a few times a second and cleared at the end.
#pragma once

#include <chrono>
#include <ostream>

namespace tovanhost {

// When the line is shown: on a terminal for inputs large enough to wait
// for (kProgressBytes), never (--quiet), or always (--progress).
enum class Progress { automatic, never, always };
inline constexpr unsigned long long kProgressBytes = 16ull << 20;

class ProgressLine {
public:
    // `total_bytes` 0: the size is unknown, and no percent is shown.
    ProgressLine(std::ostream& err, Progress when, unsigned long long total_bytes);
    ~ProgressLine() { clear(); }

    void update(unsigned long long bytes, unsigned long long rows);
    // Takes the line off the terminal, before other messages are written.
    void clear();

private:
    using Clock = std::chrono::steady_clock;

    std::ostream& err_;
    bool enabled_;
    unsigned long long total_bytes_;
    Clock::time_point start_;
    Clock::time_point last_shown_;
    bool shown_ = false;
};

}  // namespace tovanhost
