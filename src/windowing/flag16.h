#pragma once

#include <QtGlobal>

// The windows keep their booleans as 16-bit integers, true = -1 and false = 0, as their records
// and callers expect; these are the one place that knows it.
constexpr qint16 toFlag16(bool value)
{
    return value ? qint16(-1) : qint16(0);
}

constexpr bool fromFlag16(qint16 flag)
{
    return flag != 0;
}
