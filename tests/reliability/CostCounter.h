#pragma once

#include <cstdint>
#include <ctime>
#include <initializer_list>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

// Counts what the calling thread spends between start() and stop(): instructions and
// cycles in user space from the kernel's performance counters where it grants them, and
// the thread's CPU time always. The instruction count is the steady figure to compare:
// it does not move with the machine's load or clock. Linux only, like the allocation counter.
class CostCounter
{
public:
    struct Totals
    {
        uint64_t instructions = 0;
        uint64_t cycles = 0;
        double cpuSeconds = 0.0;
    };

    CostCounter()
    {
        instructionCounter = open (PERF_COUNT_HW_INSTRUCTIONS);
        cycleCounter = open (PERF_COUNT_HW_CPU_CYCLES);
    }

    ~CostCounter()
    {
        for (auto fd : { instructionCounter, cycleCounter })
            if (fd >= 0)
                ::close (fd);
    }

    CostCounter (const CostCounter&) = delete;
    CostCounter& operator= (const CostCounter&) = delete;

    bool countsInstructions() const { return instructionCounter >= 0; }
    bool countsCycles() const { return cycleCounter >= 0; }

    void start()
    {
        enable (instructionCounter, true);
        enable (cycleCounter, true);
        startTime = threadSeconds();
    }

    void stop()
    {
        totals.cpuSeconds += threadSeconds() - startTime;
        enable (instructionCounter, false);
        enable (cycleCounter, false);
    }

    // What was counted since the last call, and restart from zero.
    Totals take()
    {
        Totals result = totals;
        result.instructions = readAndReset (instructionCounter);
        result.cycles = readAndReset (cycleCounter);
        totals = {};
        return result;
    }

private:
    static double threadSeconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec + 1.0e-9 * (double) now.tv_nsec;
    }

    static int open (uint64_t event)
    {
        perf_event_attr attributes {};
        attributes.type = PERF_TYPE_HARDWARE;
        attributes.size = sizeof (attributes);
        attributes.config = event;
        attributes.disabled = 1;
        attributes.exclude_kernel = 1;
        attributes.exclude_hv = 1;
        return (int) syscall (__NR_perf_event_open, &attributes, 0, -1, -1, 0);
    }

    static void enable (int fd, bool on)
    {
        if (fd >= 0)
            ioctl (fd, on ? PERF_EVENT_IOC_ENABLE : PERF_EVENT_IOC_DISABLE, 0);
    }

    static uint64_t readAndReset (int fd)
    {
        uint64_t value = 0;

        if (fd < 0 || ::read (fd, &value, sizeof (value)) != (ssize_t) sizeof (value))
            return 0;

        ioctl (fd, PERF_EVENT_IOC_RESET, 0);
        return value;
    }

    int instructionCounter = -1;
    int cycleCounter = -1;
    double startTime = 0.0;
    Totals totals;
};
