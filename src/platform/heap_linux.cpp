/*
 * Steers glibc's malloc: trims freed memory and caps the number of arenas.
 */
#include "heap.h"

#include <malloc.h>

void heap::releaseFreed()
{
    malloc_trim(0);
}

void heap::useOneArena()
{
    mallopt(M_ARENA_MAX, 1);
}
