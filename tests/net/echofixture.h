#pragma once

// What the echo tests on the machine and inside a network namespace share.
#include "net/modping.h"
#include "platform/icmp.h"

#include <QMetaType>
#include <QString>
#include <QtEndian>

#include <cstring>

using modPing::EchoReply;
using Kinds = icmpecho::SocketKinds;

Q_DECLARE_METATYPE(Kinds)

namespace echotest {

inline const QString kPayload = QStringLiteral("Xbox, Are You There?");

inline quint32 dotted(int a, int b, int c, int d)
{
    return qToBigEndian(quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d));
}

// A record whose every field a reply would change, and text that survives the code page.
inline EchoReply markedReply()
{
    EchoReply r {};
    r.Address = 0x01020304;
    r.Status = 77;
    r.RoundTripTime = 88;
    r.DataSize = 99;
    r.Reserved = 11;
    r.Data = 22;
    r.Options = {1, 2, 3, 4, 55};
    const QString fill = QStringLiteral("Tavisk \u00e9\u20ac ");
    for (int i = 0; i < modPing::kReplyTextLength; ++i)
        r.ReplyText[i] = fill[i % fill.size()].unicode();
    return r;
}

inline bool sameRecord(const EchoReply &a, const EchoReply &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

inline QString replyText(const EchoReply &r, int length = modPing::kReplyTextLength)
{
    return QString::fromUtf16(r.ReplyText, length);
}

// The caller's view: the text before the first NUL.
inline QString pingReply(const EchoReply &r)
{
    const QString text = replyText(r);
    return text.left(text.indexOf(QChar(0)));
}

} // namespace echotest
