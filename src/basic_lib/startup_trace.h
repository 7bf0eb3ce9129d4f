#pragma once
// With VISTRA_TRACE_STARTUP=1 in the environment, each start-up step writes one line to stderr:
//   vistra-trace <ms since exec> <step> (thread cpu <ms this thread has run>)
// so that a benchmark can see where the time before the first frame goes. A step is written the
// first time only; without the variable a mark costs one relaxed load. VISTRA_TRACE_EXEC_MS, when
// set, is the launcher's CLOCK_BOOTTIME in ms at the exec (the kernel's own start time is in ticks).
// VISTRA_TRACE_STARTUP=all writes every mark each time it is passed, in ms on the boot clock, so
// that the lines of two processes (a hand-over's sender and receiver) can be read side by side.
namespace startup_trace {

bool Enabled();
// step: a string literal naming the step.
void Mark(const char* step);

}  // namespace startup_trace
