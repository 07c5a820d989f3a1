// The connection check: Connect sends one echo; on the right answer the status page is asked
// for, and the watch shows "Connected" while the browser holds it.

#include "tavisk_remote.h"

#include "net/modping.h"
#include "platform/msgbox.h"
#include "remote/pinghelp.h"
#include "web/embeddedbrowser.h"
#include "windowing/formtimer.h"

namespace {

const QString kPayload = QStringLiteral("Xbox, Are You There?");

EchoApi &echo()
{
    static EchoApi api = EchoApi::system();
    return api;
}

// The echoed text, cut at its first NUL; all of it when it holds none.
QString textBeforeNul(const modPing::EchoReply &reply)
{
    const QStringView text(reply.ReplyText, modPing::kReplyTextLength);
    const qsizetype nul = text.indexOf(QChar(u'\0'));
    return (nul < 0 ? text : text.left(nul)).toString();
}

} // namespace

EchoApi EchoApi::system()
{
    return EchoApi {
        modPing::StartSockets,
        modPing::StopSockets,
        modPing::SendEcho,
        [] { return modPing::LastEchoLackedPermission() ? pinghelp::text() : QString(); },
    };
}

void tavisk_remote::setEchoForTesting(EchoApi api)
{
    echo() = api.SendEcho ? std::move(api) : EchoApi::system();
}

void tavisk_remote::LblConnect_Click()
{
    PingText = kPayload;
    PingReply.clear();
    setAwaitingStatus(false);
    TmrTestIP->setEnabled(true);
}

void tavisk_remote::TmrTestIP_Timer()
{
    modPing::EchoReply reply {};
    if (echo().StartSockets()) {
        echo().SendEcho(XboxIP, PingText, reply);
        if (const QString echoed = textBeforeNul(reply); !echoed.isEmpty())
            PingReply = echoed;
        if (!echo().StopSockets())
            msgbox::show(QStringLiteral("Connection Error"), msgbox::Buttons::Ok,
                         msgbox::Icon::Warning);
        // Without an ICMP socket no probe can ever succeed: say why, once a run.
        if (!m_toldPermission && echo().PermissionProblem) {
            const QString problem = echo().PermissionProblem();
            if (!problem.isEmpty()) {
                m_toldPermission = true;
                msgbox::show(problem, msgbox::Buttons::Ok, msgbox::Icon::Warning);
            }
        }
    } else {
        msgbox::show(QStringLiteral("Couldn't Connect To Xbox!"));
    }
    if (PingReply == PingText) {
        setKeepOnTop(false);
        setAwaitingStatus(true);
        XboxControl->Navigate(QStringLiteral("http://") + XboxIP + QStringLiteral("/status.html"));
    }
    TmrTestIP->setEnabled(false);
}

void tavisk_remote::TmrWait4Connection_Timer()
{
    const bool connected = XboxControl->LocationName() == kStatusTitle && awaitingStatus();
    LblConnectionStatus->setTextIfChanged(connected ? QStringLiteral("Connected")
                                                    : QStringLiteral("Not Connected"));
    setEnabledIfChanged(LblStartFTP, connected);
    setEnabledIfChanged(LblViewLog, connected);
    IP_Status->setVisible(connected);
    if (!connected && childOpen())
        unloadForm(FormId::xbox_ftp);
    setEnabledIfChanged(LblOpenTray, connected);
    setEnabledIfChanged(LblCloseTray, connected);
    setEnabledIfChanged(LblReboot, connected);
    setEnabledIfChanged(LblPower, connected);
}
