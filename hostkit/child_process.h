// Work done in a process of its own, so that a crash or a hang there
// cannot end this one: on Linux a fork that runs a function; on Windows,
// which has no fork, this program started again with arguments its main
// recognises.  What the child did is told by its exit status; how it
// ended, when it crashed, in words.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hostkit {

struct ChildEnd {
    enum class How { exited, crashed, stopped, not_started };
    How how = How::not_started;
    int exit_status = 0;  // when it exited
    std::string words;    // when it crashed: "a segmentation fault (SIGSEGV)", "an access violation (...)"
};

// Polled while the child runs, every few milliseconds: false to stop it
// (How::stopped), a watchdog's verdict.
using KeepWaiting = std::function<bool()>;

// This program (its own file) started again with `arguments` (UTF-8):
// a fresh process, which a program with threads may start where it may
// not fork.  On Windows the child ends quietly on a crash (no dialog
// box, no debugger) when its main calls end_quietly_on_crash first.
ChildEnd run_this_program_again(const std::vector<std::string>& arguments, const KeepWaiting& keep_waiting);

#ifdef _WIN32
void end_quietly_on_crash();
#else
// `work` run in a fork, its return value the child's exit status.  Only
// for a program with one thread (as a fork of more may deadlock).
ChildEnd run_in_fork(const std::function<int()>& work, const KeepWaiting& keep_waiting);
#endif

// Milliseconds of a steady clock, in integers: no floating-point
// operation may raise a flag that a command then shows or compares.
long long milliseconds_now();

}  // namespace hostkit
