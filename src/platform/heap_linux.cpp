/*
 * Has glibc return free heap pages, with 0 bytes of padding kept at the top.
 */
#include "heap.h"

#include <malloc.h>

void heap::releaseFreed()
{
    malloc_trim(0);
}
