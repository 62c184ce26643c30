#pragma once

// Counts heap allocations on the calling thread while armed, in the whole
// process, plug-ins it loads included. Not available under a sanitizer, which
// owns malloc itself.
namespace AllocationCounter
{
    bool isAvailable();
    void arm();
    long disarm();
}
