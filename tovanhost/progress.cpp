/*
 * Shows a one-line progress report on standard error and keeps it current. The constructor decides
 * once whether the line is shown at all. update() is throttled by time since the start and since
 * the last line, and each line starts with a carriage return and ends with an erase-to-end escape
 * so it overwrites the one before. shown_ is shared with clear(), which wipes a visible line and
 * does nothing otherwise.
 */
#include "tovanhost/progress.h"

#include <stdio.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace tovanhost {

namespace {

// Nothing for runs that end sooner; then four updates a second at most.
constexpr auto kFirstAfter = std::chrono::milliseconds(500);
constexpr auto kEvery = std::chrono::milliseconds(250);

bool is_terminal(FILE* file)
{
#ifdef _WIN32
    return _isatty(_fileno(file));
#else
    return isatty(fileno(file));
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::ostream& err, Progress when, unsigned long long total_bytes)
    : err_(err),
      enabled_(when == Progress::always ||
               (when == Progress::automatic && is_terminal(stderr) && total_bytes >= kProgressBytes)),
      total_bytes_(total_bytes),
      start_(Clock::now()),
      last_shown_(start_)
{
}

void ProgressLine::update(unsigned long long bytes, unsigned long long rows)
{
    if (!enabled_)
        return;
    const auto now = Clock::now();
    // Nothing in the first half second, then at least a quarter second between lines.
    if (now - start_ < kFirstAfter || (shown_ && now - last_shown_ < kEvery))
        return;
    last_shown_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    char line[160];
    int length;
    const double rate = rows / seconds;
    // A byte count past the total, or an unknown total, falls back to the line without a percent.
    if (total_bytes_ != 0 && bytes <= total_bytes_) {
        const double done = static_cast<double>(bytes) / total_bytes_;
        // Time left scales elapsed time by the remaining share: a quarter done after 10 s leaves
        // 10 × 0.75 / 0.25 = 30 s.
        const double left = done > 0 ? seconds * (1 - done) / done : 0;
        length = snprintf(line, sizeof line, "\rtovanhost: %3.0f%%, %llu rows, %.0f rows/s, %.0f s left\x1b[K",
                          100 * done, rows, rate, left);
    } else {
        length = snprintf(line, sizeof line, "\rtovanhost: %llu rows, %.0f rows/s\x1b[K", rows, rate);
    }
    err_.write(line, length);
    err_.flush();
    shown_ = true;
}

void ProgressLine::clear()
{
    if (!shown_)
        return;
    err_ << "\r\x1b[K";
    err_.flush();
    shown_ = false;
}

}  // namespace tovanhost
