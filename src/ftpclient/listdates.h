#pragma once

// The dates of listing lines and the tokens that make them up.

#include "listparser.h"

#include <QByteArrayView>

namespace ftplib::listing::detail {

bool isDay(QByteArrayView t);
bool isYear(QByteArrayView t);
bool isTime(QByteArrayView t);
bool isTimeOrYear(QByteArrayView t);
// 1 to 12 for a month's name (English, or the German ones that differ), else 0.
int monthNumber(QByteArrayView t);
bool isMonthName(QByteArrayView t);
bool isNumericDate(QByteArrayView t);
// Sets out's date from "Mon DD HH:MM" or "Mon DD YYYY"; leaves it unset when they are no date.
void unixDate(QByteArrayView month, QByteArrayView day, QByteArrayView timeOrYear, qint64 nowUtc,
              Entry &out);
bool isDosDate(QByteArrayView t);
bool isDosTime(QByteArrayView t);

} // namespace ftplib::listing::detail
