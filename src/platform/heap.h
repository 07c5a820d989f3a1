#pragma once

// The process's heap, beyond what new and delete do.
namespace heap {

// Gives memory that was freed back to the system. The allocator keeps freed blocks for reuse,
// so after a big window goes (a folder of 10,000 entries) the process would stay that large.
void releaseFreed();

// Has every thread allocate from the one heap of the main thread. The program's threads each
// run one short call; an arena of their own would keep what they left scattered in it. Call
// first thing, before any thread starts.
void useOneArena();

} // namespace heap
