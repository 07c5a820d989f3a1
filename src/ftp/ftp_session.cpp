// The connection: from the load that reads its settings to the unload, its opening tick, the
// library calls of each handler, and the failures that may end it.

#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "platform/msgbox.h"
#include "settings/settingsfile.h"
#include "windowing/formtimer.h"
#include "windowing/picturebox.h"
#include "windowing/settingsnotices.h"
#include "windowlinks/windowlinks.h"

#include <QPushButton>

#include <vector>

namespace {

const QString kAgent = QStringLiteral("Tavisk Remote");

using Activity = ftp_progress::Activity;

// Stays 0 unless setPortForTesting changes it; connectAttempt, deleteTemporary and the copy jobs
// pass it on as it is.
quint16 g_port = 0;
// While this is empty, TmrStartFTP_Timer leaves a new session's timeouts alone.
std::optional<ftplib::Timeouts> g_timeouts;

QIcon treePicture(const char *file)
{
    // The same picture whether the node is selected or not.
    const QPixmap pixmap = Picture::fromFile(QLatin1String(file))->pixmap();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    // Without a picture for this mode QIcon would make its own, usually tinted, for a selected
    // node.
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

} // namespace

void xbox_ftp::setPortForTesting(quint16 port)
{
    g_port = port;
}

quint16 xbox_ftp::serverPort()
{
    return g_port;
}

void xbox_ftp::setTimeoutsForTesting(std::optional<ftplib::Timeouts> timeouts)
{
    g_timeouts = timeouts;
}

// --- Load and unload -------------------------------------------------------------------------

void xbox_ftp::LoadIP()
{
    const SettingsFile settings;
    readOctets(settings, Octet1, Octet2, Octet3, Octet4);
    XboxIP = dottedAddress(Octet1, Octet2, Octet3, Octet4);
    XboxUser = settings.ReadText(5);
    XboxPassword = settings.ReadPassword();
    showSettingsNotices();
}

void xbox_ftp::Form_Load()
{
    // Comes first because the three fields below are copied from what it reads. They belong to
    // this session: ClearFields empties them and leaves XboxIP, XboxUser and XboxPassword as they
    // were.
    LoadIP();
    txtServer = XboxIP;
    txtUser = XboxUser;
    txtPassword = XboxPassword;
    if (RemoteLink *remote = loadedRemote())
        remote->StartRoll();
    setFtpConnected(false);
    SessionHandle = nullptr;
    ConnectionHandle = nullptr;
    TransferType = ftplib::kTransferBinary;
    readConnections();
    TreeView1->setImageList({
        {kOpen, treePicture(":/pictures/tree_open.gif")},
        {kClosed, treePicture(":/pictures/tree_closed.gif")},
        {kLeaf, treePicture(":/pictures/tree_leaf.gif")},
        {kRoot, treePicture(":/pictures/tree_root.gif")},
    });
    EnableControls(0);
    // Unless something in a box of the load unloaded the window meanwhile.
    if (loadedWindow<xbox_ftp>() == this)
        TmrStartFTP->setEnabled(true);
}

// The flag alone does not enable the buttons: without a connection they stay off even for -1. That
// is why connectAttempt calls this again after setFtpConnected(true).
void xbox_ftp::EnableControls(qint16 flag)
{
    const bool enabled = ftpConnected() && fromFlag16(flag);
    setEnabledIfChanged(cmdGet, enabled);
    setEnabledIfChanged(cmdPut, enabled);
}

void xbox_ftp::ClearFields()
{
    txtServer.clear();
    txtUser.clear();
    txtPassword.clear();
    ClearListing();
}

void xbox_ftp::Form_Unload()
{
    // txtServer is the key of the root node, so the node has to go before ClearFields empties it.
    if (ftpConnected())
        TreeView1->removeNode(txtServer);
    setFtpConnected(false);
    ClearFields();
    EnableControls(0);
    if (RemoteLink *remote = loadedRemote()) {
        remote->ChildClosed();
        remote->StartRoll();
    }
}

// --- Library calls ---------------------------------------------------------------------------

xbox_ftp::Command::Command(xbox_ftp *window, Activity activity, const QString &name)
    : m_window(window)
    , m_activity(window->m_activity)
    , m_name(window->m_activityName)
{
    // Only the outermost command forgets an earlier cancel. A nested one keeps it, so a cancel in
    // one step still holds for the steps after it.
    if (window->m_commandDepth++ == 0)
        window->m_cancelled = false;
    window->m_activity = activity;
    window->m_activityName = name;
}

xbox_ftp::Command::~Command()
{
    // Puts back what the constructor saved, so after a nested command the outer one's activity and
    // name apply again. This relies on commands ending in the reverse order of their start, as
    // local objects do.
    --m_window->m_commandDepth;
    m_window->m_activity = m_activity;
    m_window->m_activityName = m_name;
}

// Makes a call that is skipped look like one that was cancelled. Only the error is replaced and
// the rest of the thread's outcome is kept, so the caller reads OperationCancelled from
// GetLastError and ErrorOut stays silent.
bool xbox_ftp::skipCancelled()
{
    if (!m_cancelled)
        return false;
    ftplib::CallOutcome outcome = ftplib::threadOutcome();
    outcome.error = ftplib::err::OperationCancelled;
    ftplib::setThreadOutcome(outcome);
    return true;
}

// Reads the thread's last error, so it has to run before another library call can change it.
// Outside a command nothing is noted.
void xbox_ftp::noteCancelled()
{
    if (m_commandDepth > 0 && ftplib::GetLastError() == ftplib::err::OperationCancelled)
        m_cancelled = true;
}

QString xbox_ftp::shownName(const QString &name)
{
    return NodeTree::shownText(name);
}

// --- Session ---------------------------------------------------------------------------------

void xbox_ftp::TmrStartFTP_Timer()
{
    const Command command(this, Activity::Connecting, txtServer);
    // A session only carries settings: closing the one replaced here leaves its connection
    // working, and keeps a socket-free handle from piling up on every tick.
    const ftplib::HINTERNET replaced = SessionHandle;
    SessionHandle = ftplib::InternetOpen(kAgent, ftplib::kOpenTypeDirect, QString(), QString(), 0);
    // Fetched before the old session is closed, because that call may set an error of its own.
    const qint32 openError = qint32(ftplib::GetLastError());
    if (replaced)
        ftplib::InternetCloseHandle(replaced);
    if (!SessionHandle)
        ErrorOut(openError, QStringLiteral("XboxIP Open!"));
    else if (g_timeouts)
        ftplib::InternetSetTimeouts(SessionHandle, *g_timeouts);
    EnableControls(-1);
    if (!ftpConnected()) {
        // False means this tick is over without stopping the timer here: either connectAttempt has
        // stopped it, or the listing came back empty.
        if (SessionHandle && !connectAttempt())
            return;
        // The first attempt failed and its question was answered Yes.
        if (!ftpConnected() && SessionHandle && !connectAttempt())
            return;
    }
    TmrStartFTP->setEnabled(false);
}

bool xbox_ftp::connectAttempt()
{
    if (txtServer.isEmpty()) {
        msgbox::show(QStringLiteral("No IP!"));
        // Once: the box is modal and would come back at every tick, too soon to close the window.
        TmrStartFTP->setEnabled(false);
        return false;
    }
    // The call runs on another thread, so it gets copies of the handle and the login and does not
    // touch the window's members.
    ConnectionHandle
        = offUi(Activity::Connecting, txtServer,
                [session = SessionHandle, server = txtServer, port = g_port, user = txtUser,
                 password = txtPassword] {
                    return ftplib::InternetConnect(session, server, port, user, password,
                                                   ftplib::kServiceFtp, ftplib::kFlagPassive, 0);
                });
    if (!ConnectionHandle) {
        setFtpConnected(false);
        ErrorOut(qint32(ftplib::GetLastError()), QStringLiteral("XboxIPConnect"));
        // True although the attempt failed: ErrorOut has already asked the user, and the caller
        // tells the outcome by ftpConnected and SessionHandle.
        return true;
    }
    setFtpConnected(true);
    EnableControls(-1);
    AddTreeNodes(txtServer);
    ListFolder(QString());
    // On false the timer keeps running. If the connection still stands, the next tick makes no new
    // attempt and just stops the timer.
    if (EntryNames.isEmpty())
        return false;
    AddTreeNodes(txtServer);
    return true;
}

// Reports a failed step and asks whether to go on. Anything but No leaves the handles, the tree
// and the login as they are; No ends the connection and empties the fields.
void xbox_ftp::ErrorOut(const qint32 &code, const QString &step)
{
    // The user asked for it: nothing to report, nothing to ask.
    if (code == qint32(ftplib::err::OperationCancelled))
        return;
    if (code == qint32(ftplib::err::ExtendedError)) {
        quint32 replyCode = 0;
        quint32 length = 0;
        // Asked twice: the first call, without a buffer, gives the length, the second fetches the
        // text. The extra character is for the closing zero, so a reply of 40 characters gets a
        // buffer of 41.
        ftplib::InternetGetLastResponseInfo(&replyCode, nullptr, &length);
        std::vector<char16_t> buffer(std::size_t(length) + 1, 0);
        quint32 size = length + 1;
        ftplib::InternetGetLastResponseInfo(&replyCode, buffer.data(), &size);
        msgbox::show(step + QStringLiteral(" Extd Err: ") + QString::number(replyCode) + u' '
                     + QString::fromUtf16(buffer.data()));
    }
    const msgbox::Answer answer
        = msgbox::show(step + QStringLiteral(" Err: ") + QString::number(code)
                           + QStringLiteral("\r\nNo Connection! Keep trying?"),
                       msgbox::Buttons::YesNo);
    if (answer != msgbox::Answer::No)
        return;
    // The order matters: the root node is looked up by txtServer, which ClearFields empties, and
    // EnableControls comes after the connected state has changed.
    closeHandles();
    if (ftpConnected())
        TreeView1->removeNode(txtServer);
    setFtpConnected(false);
    ClearFields();
    EnableControls(0);
}

void xbox_ftp::closeHandles()
{
    // The connection was opened from the session, so it is closed first. Both handles are then
    // cleared, which makes a second call harmless.
    if (ConnectionHandle)
        ftplib::InternetCloseHandle(ConnectionHandle);
    if (SessionHandle)
        ftplib::InternetCloseHandle(SessionHandle);
    ConnectionHandle = nullptr;
    SessionHandle = nullptr;
}
