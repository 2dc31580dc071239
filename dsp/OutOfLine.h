#pragma once

// Marks a function that the audio path calls seldom (a rare branch, a form the processor did
// not choose), so that the compiler keeps it out of its caller, which then saves no registers
// for it on the usual path.
#if defined(__GNUC__) || defined(__clang__)
#define HALVORN_OUT_OF_LINE __attribute__ ((noinline))
#else
#define HALVORN_OUT_OF_LINE
#endif
