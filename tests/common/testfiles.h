#pragma once

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

// Small files for the tests that copy them about.

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// "<missing>" when the file cannot be read, so that a comparison names the fault.
inline QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The same bytes on every run for the same start value.
inline QByteArray randomBytes(qsizetype n, quint32 start = 42)
{
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator gen(start);
    gen.fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    return b;
}
