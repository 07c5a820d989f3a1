#include "ansicodepage_windows.h"
#include "ansicodepage.h"

#include <windows.h>

#include <string>

namespace ansi {

namespace windows {

QByteArray fromUnicode(QStringView text, unsigned codePage)
{
    if (text.isEmpty())
        return {};
    // One '?' for a character outside the BMP, as on Linux; Windows would give one per half.
    std::wstring wide;
    wide.reserve(std::size_t(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            wide.push_back(L'?');
            ++i;
        } else {
            wide.push_back(wchar_t(c.unicode()));
        }
    }
    // Best fit would turn "Ω" into "O"; UTF-8 takes neither that flag nor a default character.
    const bool utf8 = codePage == CP_UTF8;
    const DWORD flags = utf8 ? 0 : WC_NO_BEST_FIT_CHARS;
    const char *fallback = utf8 ? nullptr : "?";
    const int n = WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), nullptr, 0,
                                      fallback, nullptr);
    if (n <= 0)
        return {};
    QByteArray out(n, Qt::Uninitialized);
    WideCharToMultiByte(codePage, flags, wide.data(), int(wide.size()), out.data(), n, fallback,
                        nullptr);
    return out;
}

QString toUnicode(QByteArrayView bytes, unsigned codePage)
{
    if (bytes.isEmpty())
        return {};
    const int n = MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    if (n <= 0)
        return {};
    QString out(n, Qt::Uninitialized);
    MultiByteToWideChar(codePage, 0, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t *>(out.data()), n);
    return out;
}

} // namespace windows

QByteArray fromUnicode(QStringView text)
{
    return windows::fromUnicode(text, GetACP());
}

QString toUnicode(QByteArrayView bytes)
{
    return windows::toUnicode(bytes, GetACP());
}

} // namespace ansi
