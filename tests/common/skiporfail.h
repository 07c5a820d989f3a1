#pragma once

#include <QString>
#include <QTest>

// Whether a test may skip for want of a peer (a server, a namespace, a capability). Where the
// suite must run whole, as under CI, a missing peer is a failure that names it. .ci/run sets
// TAVISK_TESTS_REQUIRED; TAVISK_E2E_REQUIRED (its older name) and CI count the same.
namespace skiporfail {

inline bool skipsAreFailures()
{
    for (const char *name : {"TAVISK_TESTS_REQUIRED", "TAVISK_E2E_REQUIRED", "CI"}) {
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    }
    return false;
}

inline QByteArray failureText(const QString &reason)
{
    return (reason
            + QStringLiteral(" (a skip is a failure here: TAVISK_TESTS_REQUIRED, "
                             "TAVISK_E2E_REQUIRED or CI is set)"))
        .toLocal8Bit();
}

} // namespace skiporfail

// In a test function, in place of QSKIP: skips, or fails where skips are failures.
#define SKIP_OR_FAIL(reason)                                                                       \
    do {                                                                                           \
        const QString skipReason_ = (reason);                                                      \
        if (skiporfail::skipsAreFailures())                                                        \
            QFAIL(skiporfail::failureText(skipReason_).constData());                               \
        QSKIP(skipReason_.toLocal8Bit().constData());                                              \
    } while (false)

// As SKIP_OR_FAIL, but a plain skip where the peer cannot exist on this platform at all (a Linux
// server on Windows): no machine of the platform could run the test, under CI or not.
#define SKIP_OR_FAIL_UNLESS(notOnThisPlatform, reason)                                             \
    do {                                                                                           \
        const QString skipWhy_ = (reason);                                                         \
        if (notOnThisPlatform)                                                                     \
            QSKIP(skipWhy_.toLocal8Bit().constData());                                             \
        SKIP_OR_FAIL(skipWhy_);                                                                    \
    } while (false)
