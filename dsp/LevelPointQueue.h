#pragma once

#include "dsp/LevelPoint.h"

#include <array>
#include <atomic>
#include <cstddef>

namespace halvorn
{
/** The display points on their way from the audio thread to the meter: a ring for one
    writer and one reader. It holds up to `capacity` points; when the reader has fallen that
    far behind, push() drops the newest point, so the writer never waits and never touches
    the read side, and every point the reader gets is whole and in the order made.
*/
class LevelPointQueue
{
public:
    static constexpr int capacity = 127;

    /** The writer's side: false (the point is dropped) when the ring is full. */
    bool push (LevelPoint point) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto next = (write + 1) % slots;

        if (next == readIndex.load (std::memory_order_acquire))
            return false;

        points[static_cast<std::size_t> (write)] = point;
        writeIndex.store (next, std::memory_order_release);
        return true;
    }

    /** The reader's side: false when no point is waiting. */
    bool pop (LevelPoint& point) noexcept
    {
        const auto read = readIndex.load (std::memory_order_relaxed);

        if (read == writeIndex.load (std::memory_order_acquire))
            return false;

        point = points[static_cast<std::size_t> (read)];
        readIndex.store ((read + 1) % slots, std::memory_order_release);
        return true;
    }

    /** How many points wait; exact on the reader's thread, a snapshot on any other. */
    int getNumReady() const noexcept
    {
        const auto waiting = writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
        return waiting < 0 ? waiting + slots : waiting;
    }

private:
    // One slot always stays free, so that a full ring and an empty one look different.
    static constexpr int slots = capacity + 1;

    std::array<LevelPoint, slots> points {};
    std::atomic<int> writeIndex { 0 };
    std::atomic<int> readIndex { 0 };
};
}
