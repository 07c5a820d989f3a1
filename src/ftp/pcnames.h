#pragma once

// PC names as the PC lists show and order them.

#include <QString>
#include <QStringList>

namespace pcnames {

// A byte that is no character shows as the replacement character; the name itself is kept.
QString shown(const QString &name);
// Case-insensitive as QString::compare orders, ties broken by the exact text.
bool lessByName(const QString &a, const QString &b);
// As lessByName orders, faster for the many folders whose names are all ASCII.
void sortByName(QStringList &names);

} // namespace pcnames
