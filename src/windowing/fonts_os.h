#pragma once

#include <QString>
#include <QStringList>

// The faces, best first, that stand for the named one on this system.
QStringList windowFaces(const QString &family);
