#include "heap.h"

#include <windows.h>

void heap::releaseFreed()
{
    // The system heap decommits free pages itself; this only joins free blocks.
    HeapCompact(GetProcessHeap(), 0);
}

void heap::useOneArena()
{
    // The system heap is shared by all threads already.
}
