// Ctrl-C handling: SIGINT (and SIGTERM, SIGHUP and SIGQUIT alike) only set a flag and wake whoever polls the
// wake-up descriptor, so a running job can be stopped and the files completed before the tool exits with status 130
// (ExitStatus::interrupted, base/exit_status.hpp), whichever of the four arrived.
#pragma once

#include <stdexcept>

namespace sweep::interrupt {

// Installs the handlers; safe to call more than once.
void install();

// True once SIGINT, SIGTERM, SIGHUP or SIGQUIT has arrived.
bool requested();

// A descriptor that becomes readable when an interrupt arrives; include it in poll() to wake at once.
int wake_fd();

// What check() throws: the work under way is given up, the files left as complete as they were.
struct Interrupted : std::runtime_error {
    Interrupted() : std::runtime_error("interrupted") {}
};

// From now on, check() throws at the next signal only: the signals before (the one that ended the measuring) have
// been answered, and the work after them (the report of what was measured) goes on until another one arrives.
void mark();

// Throws Interrupted when a signal arrived since the last mark() (or since the start); cheap enough for a long
// loop's every turn.
void check();

// Pretends an interrupt arrived (used when a test or a caller wants the same path).
void raise_for_test();

}  // namespace sweep::interrupt
