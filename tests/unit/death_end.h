// The end of a death test's expected standard error.
//
// Under qemu-user (the Linux x86 tests run there) a program killed by a signal
// gets one more line from the emulator after all of its own, "qemu: uncaught
// target signal 6 (Aborted) - core dumped". Matchers anchored at the end allow
// that one line there, in emulated builds only; everything before it is
// matched as on a native run.
#pragma once

#ifdef POMYL_EMULATED
#define DEATH_END "(qemu: uncaught target signal [0-9]+ \\([^)\n]*\\) - core dumped\n)?$"
#else
#define DEATH_END "$"
#endif
