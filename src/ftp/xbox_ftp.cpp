#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "ftp/pcfiles.h"
#include "ftp/pclists.h"
#include "platform/msgbox.h"
#include "settings/settingsfile.h"
#include "windowing/formtimer.h"
#include "windowing/picturebox.h"
#include "windowing/settingsnotices.h"
#include "windowing/twips.h"
#include "windowlinks/windowlinks.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStringBuilder>
#include <QTimer>

#include <vector>

namespace {

const QString kAgent = QStringLiteral("Tavisk Remote");
const QString kUnsafeName = QStringLiteral("Unsafe File Name! The file was not copied.");
const QString kNotRegular = QStringLiteral("Not A Regular File! The file was not copied.");
const QString kNotCopied = QStringLiteral("The file was not copied.");
const QString kListingCut = QStringLiteral("The rest of this folder is not shown: only its first "
                                           "%1 entries are.")
                                .arg(ftplib::kMaxListingEntries);

using Activity = ftp_progress::Activity;

// Whether a failed upload may have left a file on the server: not when the local file or the
// arguments stopped it before anything was sent.
bool mayHaveStored(quint32 error)
{
    namespace err = ftplib::err;
    return error != err::FileNotFound && error != err::PathNotFound && error != err::AccessDenied
        && error != err::InvalidParameter;
}

// An upload goes to a name of its own in the target's folder first, short enough for the
// console's file system (42 characters).
QString temporaryName()
{
    return QStringLiteral("~tavisk-%1.tmp")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

quint16 g_port = 0;
std::optional<ftplib::Timeouts> g_timeouts;

QIcon treePicture(const char *file)
{
    // The same picture whether the node is selected or not.
    const QPixmap pixmap = Picture::fromFile(QLatin1String(file))->pixmap();
    QIcon icon;
    icon.addPixmap(pixmap, QIcon::Normal);
    icon.addPixmap(pixmap, QIcon::Selected);
    return icon;
}

void ok(const QString &text)
{
    msgbox::show(text, msgbox::Buttons::Ok);
}

} // namespace

xbox_ftp::xbox_ftp()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: FTP"));
    setFixedDialogBorder();
    setCentredOnShow(true);

    MenuBar = new QMenuBar(this);
    FTPMENU = MenuBar->addMenu(QStringLiteral("FTP"));
    T_MODE = FTPMENU->addMenu(QStringLiteral("Transfer Mode"));
    ASCII = T_MODE->addAction(QStringLiteral("ASCII"));
    ASCII->setCheckable(true);
    Binary = T_MODE->addAction(QStringLiteral("Binary"));
    Binary->setCheckable(true);
    Binary->setChecked(true);
    QUIT = FTPMENU->addAction(QStringLiteral("Quit"));
    connect(ASCII, &QAction::triggered, this, &xbox_ftp::ASCII_Click);
    connect(Binary, &QAction::triggered, this, &xbox_ftp::Binary_Click);
    connect(QUIT, &QAction::triggered, this, &xbox_ftp::QUIT_Click);

    // The client area lies below the menu bar, as the twips of the layout count it.
    const int menuHeight = MenuBar->sizeHint().height();
    auto *client = new QWidget(this);
    setWhiteOnBlack(client);
    MenuBar->setGeometry(0, 0, twips::toPixels(7500), menuHeight);
    client->setGeometry(0, menuHeight, twips::toPixels(7500), twips::toPixels(4905));
    setFixedSize(twips::toPixels(7500), twips::toPixels(4905) + menuHeight);

    FrmXbox = new QGroupBox(QStringLiteral("Xbox"), client);
    TreeView1 = new NodeTree(FrmXbox);
    FrmPc = new QGroupBox(QStringLiteral("PC"), client);
    Drive1 = new DriveListBox(FrmPc);
    Dir1 = new DirListBox(FrmPc);
    File1 = new FileListBox(FrmPc);
    cmdPut = new QPushButton(QStringLiteral("Copy To Xbox"), client);
    cmdGet = new QPushButton(QStringLiteral("Copy To PC"), client);
    Arrow01 = new PictureBox(client);
    Arrow02 = new PictureBox(client);
    setWhiteOnBlack(FrmXbox);
    setWhiteOnBlack(FrmPc);
    TreeView1->setAccessibleName(QStringLiteral("Xbox folders and files"));
    Drive1->setAccessibleName(QStringLiteral("PC drive"));
    Dir1->setAccessibleName(QStringLiteral("PC folders"));
    File1->setAccessibleName(QStringLiteral("PC files"));
    // Each side's copy button right after the side it copies from.
    setTabOrder(TreeView1, cmdGet);
    setTabOrder(cmdGet, Drive1);
    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, cmdPut);

    // Left, top, width, height in twips, within the client area or the enclosing frame.
    setTwipsGeometry(FrmXbox, 755, 120, 6015, 2055);
    setTwipsGeometry(TreeView1, 120, 240, 5775, 1695);
    setTwipsGeometry(FrmPc, 755, 2520, 6015, 2145);
    setTwipsGeometry(Drive1, 120, 240, 2055, 315);
    setTwipsGeometry(Dir1, 120, 600, 2085, 1440);
    setTwipsGeometry(File1, 2280, 240, 3615, 1785);
    setTwipsGeometry(cmdPut, 155, 2280, 1215, 255);
    setTwipsGeometry(cmdGet, 6145, 2280, 1215, 255);
    setTwipsGeometry(Arrow01, 50, 1395, 645, 1845);
    setTwipsGeometry(Arrow02, 6820, 1560, 645, 1845);

    // The arrows lie under the buttons that overlap them.
    Arrow01->lower();
    Arrow02->lower();
    Arrow01->setBackgroundColour(Qt::black);
    Arrow02->setBackgroundColour(Qt::black);
    Arrow01->setPicture(Picture::fromFile(QStringLiteral(":/pictures/ftp_arrow01.gif")));
    Arrow02->setPicture(Picture::fromFile(QStringLiteral(":/pictures/ftp_arrow02.gif")));

    connect(TreeView1, &NodeTree::DblClick, this, &xbox_ftp::TreeView1_DblClick);
    connect(TreeView1, &NodeTree::KeyDown, this, &xbox_ftp::TreeView1_KeyDown);
    connect(cmdGet, &QPushButton::clicked, this, &xbox_ftp::cmdGet_Click);
    connect(cmdPut, &QPushButton::clicked, this, &xbox_ftp::cmdPut_Click);
    connect(Drive1, &DriveListBox::Change, this, &xbox_ftp::Drive1_Change);
    connect(Dir1, &DirListBox::Change, this, &xbox_ftp::Dir1_Change);

    // Started by the load once it has read the address: a box opened during the load runs an
    // event loop, in which a running timer would tick before there is an address to connect to.
    TmrStartFTP = new FormTimer(this, 250, false, [this] { TmrStartFTP_Timer(); });
    setUpCopyJobs();
    setUpConsoleOperations();
    setUpDrops();
}

// The handles outlive the unload until here: a handler that was running in a message box when
// the window was unloaded goes on with them once the box is closed.
xbox_ftp::~xbox_ftp()
{
    tearDownDrops();
    closeHandles();
}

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

// --- Library calls ---------------------------------------------------------------------------

xbox_ftp::Command::Command(xbox_ftp *window, Activity activity, const QString &name)
    : m_window(window)
    , m_activity(window->m_activity)
    , m_name(window->m_activityName)
{
    if (window->m_commandDepth++ == 0)
        window->m_cancelled = false;
    window->m_activity = activity;
    window->m_activityName = name;
}

xbox_ftp::Command::~Command()
{
    --m_window->m_commandDepth;
    m_window->m_activity = m_activity;
    m_window->m_activityName = m_name;
}

bool xbox_ftp::skipCancelled()
{
    if (!m_cancelled)
        return false;
    ftplib::CallOutcome outcome = ftplib::threadOutcome();
    outcome.error = ftplib::err::OperationCancelled;
    ftplib::setThreadOutcome(outcome);
    return true;
}

void xbox_ftp::noteCancelled()
{
    if (m_commandDepth > 0 && ftplib::GetLastError() == ftplib::err::OperationCancelled)
        m_cancelled = true;
}

QString xbox_ftp::shownName(const QString &name)
{
    return NodeTree::shownText(name);
}

void xbox_ftp::deleteTemporary(const QString &name, const QString &folder)
{
    namespace err = ftplib::err;
    const ftplib::CallOutcome failure = ftplib::threadOutcome();
    const quint32 error = ftp_progress::run(
        Activity::Copying, NodeTree::shownText(name), [connection = ConnectionHandle, name] {
            return ftplib::FtpDeleteFile(connection, name) ? quint32(err::Success)
                                                           : ftplib::GetLastError();
        });
    // A connection that did not outlive the failure (some servers drop it at an abort) must not
    // leave the part on the console: it goes through a connection of its own.
    const bool lost
        = error != err::Success && error != err::ExtendedError && error != err::OperationCancelled;
    if (lost && SessionHandle && !txtServer.isEmpty()) {
        ftp_progress::run(Activity::Copying, NodeTree::shownText(name),
                          [session = SessionHandle, server = txtServer, port = g_port,
                           user = txtUser, password = txtPassword, folder, name] {
                              const ftplib::HINTERNET fresh = ftplib::InternetConnect(
                                  session, server, port, user, password, ftplib::kServiceFtp,
                                  ftplib::kFlagPassive, 0);
                              if (!fresh)
                                  return;
                              if (ftplib::FtpSetCurrentDirectory(fresh, folder))
                                  ftplib::FtpDeleteFile(fresh, name);
                              ftplib::InternetCloseHandle(fresh);
                          });
    }
    ftplib::setThreadOutcome(failure);
}

// --- Session ---------------------------------------------------------------------------------

void xbox_ftp::TmrStartFTP_Timer()
{
    const Command command(this, Activity::Connecting, txtServer);
    // A session only carries settings: closing the one replaced here leaves its connection
    // working, and keeps a socket-free handle from piling up on every tick.
    const ftplib::HINTERNET replaced = SessionHandle;
    SessionHandle = ftplib::InternetOpen(kAgent, ftplib::kOpenTypeDirect, QString(), QString(), 0);
    const qint32 openError = qint32(ftplib::GetLastError());
    if (replaced)
        ftplib::InternetCloseHandle(replaced);
    if (!SessionHandle)
        ErrorOut(openError, QStringLiteral("XboxIP Open!"));
    else if (g_timeouts)
        ftplib::InternetSetTimeouts(SessionHandle, *g_timeouts);
    EnableControls(-1);
    if (!ftpConnected()) {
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
        ok(QStringLiteral("No IP!"));
        // Once: the box is modal and would come back at every tick, too soon to close the window.
        TmrStartFTP->setEnabled(false);
        return false;
    }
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
        return true;
    }
    setFtpConnected(true);
    EnableControls(-1);
    AddTreeNodes(txtServer);
    ListFolder(QString());
    if (EntryNames.isEmpty())
        return false;
    AddTreeNodes(txtServer);
    return true;
}

void xbox_ftp::ErrorOut(const qint32 &code, const QString &step)
{
    // The user asked for it: nothing to report, nothing to ask.
    if (code == qint32(ftplib::err::OperationCancelled))
        return;
    if (code == qint32(ftplib::err::ExtendedError)) {
        quint32 replyCode = 0;
        quint32 length = 0;
        ftplib::InternetGetLastResponseInfo(&replyCode, nullptr, &length);
        std::vector<char16_t> buffer(std::size_t(length) + 1, 0);
        quint32 size = length + 1;
        ftplib::InternetGetLastResponseInfo(&replyCode, buffer.data(), &size);
        ok(step + QStringLiteral(" Extd Err: ") + QString::number(replyCode) + u' '
           + QString::fromUtf16(buffer.data()));
    }
    const msgbox::Answer answer
        = msgbox::show(step + QStringLiteral(" Err: ") + QString::number(code)
                           + QStringLiteral("\r\nNo Connection! Keep trying?"),
                       msgbox::Buttons::YesNo);
    if (answer != msgbox::Answer::No)
        return;
    closeHandles();
    if (ftpConnected())
        TreeView1->removeNode(txtServer);
    setFtpConnected(false);
    ClearFields();
    EnableControls(0);
}

void xbox_ftp::closeHandles()
{
    if (ConnectionHandle)
        ftplib::InternetCloseHandle(ConnectionHandle);
    if (SessionHandle)
        ftplib::InternetCloseHandle(SessionHandle);
    ConnectionHandle = nullptr;
    SessionHandle = nullptr;
}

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

void xbox_ftp::ASCII_Click()
{
    TransferType = ftplib::kTransferAscii;
    ASCII->setChecked(true);
    Binary->setChecked(false);
}

void xbox_ftp::Binary_Click()
{
    TransferType = ftplib::kTransferBinary;
    Binary->setChecked(true);
    ASCII->setChecked(false);
}

void xbox_ftp::QUIT_Click()
{
    unloadWindow<xbox_ftp>();
}

void xbox_ftp::Form_Unload()
{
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

// --- Xbox folder tree ------------------------------------------------------------------------

void xbox_ftp::ClearListing()
{
    EntryNames.clear();
    EntryAttributes.clear();
    m_entryUnsafe.clear();
    m_listingCut = false;
}

bool xbox_ftp::ChangeDir(const QString &path)
{
    if (path.isEmpty()) {
        ok(QStringLiteral("Please enter the directory to CD"));
        return false;
    }
    QString folder = path.contains(txtServer) ? path.mid(txtServer.size()) : path;
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    const bool changed = offUi(m_activity, m_commandDepth > 0 ? m_activityName : folder,
                               [connection = ConnectionHandle, folder] {
                                   return ftplib::FtpSetCurrentDirectory(connection, folder);
                               });
    if (!changed)
        ErrorOut(qint32(ftplib::GetLastError()), QStringLiteral("rcd"));
    return changed;
}

void xbox_ftp::ListFolder(const QString &path)
{
    ClearListing();
    if (!path.isEmpty())
        ChangeDir(path);
    auto [find, entry] = offUi(
        Activity::Listing, path.isEmpty() ? txtServer : path, [connection = ConnectionHandle] {
            ftplib::FindData first;
            const ftplib::HINTERNET found
                = ftplib::FtpFindFirstFile(connection, QStringLiteral("*.*"), first, 0, 0);
            return std::pair(found, first);
        });
    qint32 error = qint32(ftplib::GetLastError());
    if (!find) {
        if (error == qint32(ftplib::err::NoMoreFiles)) {
            if (!m_quietEmptyListing)
                ok(QStringLiteral("No Files Found!"));
        } else
            ErrorOut(error, QStringLiteral("FtpFindFirstFile"));
        return;
    }
    do {
        EntryAttributes.append(entry.dwFileAttributes);
        EntryNames.append(QString::fromUtf16(entry.cFileName));
        m_entryUnsafe.append((entry.nameFlags & ftplib::kNameUnsafe) != 0);
        std::fill(std::begin(entry.cFileName), std::end(entry.cFileName), char16_t(0));
    } while (ftplib::InternetFindNextFile(find, entry));
    error = qint32(ftplib::GetLastError());
    // A folder too big to hold whole: what was given is shown, with a word about the rest.
    m_listingCut = error == qint32(ftplib::err::MoreData);
    if (error != qint32(ftplib::err::NoMoreFiles) && !m_listingCut)
        ErrorOut(error, QStringLiteral("Xbox Find File"));
    ftplib::InternetCloseHandle(find);
}

void xbox_ftp::AddTreeNodes(const QString &parent)
{
    if (parent == txtServer && EntryNames.isEmpty()) {
        if (!TreeView1->node(txtServer))
            TreeView1->addTopLevel(txtServer, kRoot);
        return;
    }
    if (EntryAttributes.isEmpty())
        return;
    QList<NodeTree::NewNode> nodes;
    nodes.reserve(EntryAttributes.size());
    for (qsizetype i = 0; i < EntryAttributes.size(); ++i) {
        const QString picture = EntryAttributes[i] == ftplib::kAttrDirectory ? kClosed : kLeaf;
        const QString key = parent % u'/' % EntryNames[i]; // one allocation, not two
        // Only where it is set: a tag costs each of many entries.
        nodes.append({key, picture, m_entryUnsafe.value(i) ? QVariant(true) : QVariant()});
    }
    // A key already in the tree (a server listing a name twice, or a name holding "/") gets no
    // second node.
    QTreeWidgetItem *last = TreeView1->addChildren(parent, nodes);
    if (m_listingCut)
        TreeView1->addNotice(parent, kListingCut);
    if (last)
        TreeView1->makeVisible(last);
}

void xbox_ftp::TreeView1_DblClick()
{
    if (!ftpConnected()) {
        ok(QStringLiteral("Not Connected!"));
        return;
    }
    QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node) {
        ok(QStringLiteral("No File Selected"));
        return;
    }
    const QString text = node->text(0);
    const QString picture = NodeTree::pictureKey(node);
    const Command command(this, Activity::Listing, text);
    if (picture == kClosed) {
        TreeView1->setPictureKey(node, kOpen);
        ListFolder(text);
        AddTreeNodes(text);
    } else if (picture == kOpen) {
        TreeView1->setPictureKey(node, kClosed);
        TreeView1->removeChildren(NodeTree::key(node));
    }
}

void xbox_ftp::TreeView1_KeyDown(int key)
{
    QTreeWidgetItem *node = TreeView1->selectedNode();
    const QString picture = node ? NodeTree::pictureKey(node) : QString();
    auto select = [this](QTreeWidgetItem *item) {
        if (item)
            TreeView1->setCurrentItem(item);
    };
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        TreeView1_DblClick();
        break;
    case Qt::Key_Right:
        if (picture == kClosed)
            TreeView1_DblClick();
        else if (node && node->childCount() > 0)
            select(node->child(0));
        break;
    case Qt::Key_Left:
        if (picture == kOpen)
            TreeView1_DblClick();
        else if (node)
            select(node->parent());
        break;
    case Qt::Key_Backspace:
        if (node)
            select(node->parent());
        break;
    default:
        break;
    }
}

// --- Transfers -------------------------------------------------------------------------------

void xbox_ftp::cmdGet_Click()
{
    if (copyManyToPc())
        return;
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node) {
        ok(QStringLiteral("No file selected!"));
        return;
    }
    const QString text = node->text(0);
    const qsizetype slash = text.lastIndexOf(u'/');
    const QString head = slash >= 0 ? text.left(slash + 1) : QString();
    const QString name = slash >= 0 ? text.mid(slash + 1) : text;
    // A name from the server must not reach outside the folder shown, nor name a folder.
    if (NodeTree::tag(node).toBool() || !ftplib::isSafeLocalName(name)) {
        ok(kUnsafeName);
        return;
    }
    const QString localPath = File1->path() + u'/' + name;
    const Command command(this, Activity::Copying, name);
    if (!readyToCopy(localPath, head))
        return;
    const bool copied
        = offUi(Activity::Copying, name,
                [connection = ConnectionHandle, name, localPath, type = TransferType] {
                    return ftplib::FtpGetFile(connection, name, localPath, false,
                                              ftplib::kFlagWriteThrough, type, 0);
                });
    const qint32 error = qint32(ftplib::GetLastError());
    File1->Refresh();
    if (!copied)
        ErrorOut(error, QStringLiteral("FtpGetFile"));
}

bool xbox_ftp::readyToCopy(const QString &localPath, const QString &serverFolder)
{
    // A pipe or a device would block the copy, swallow it or never end.
    if (pcfiles::exists(localPath) && !pcfiles::isRegularFile(localPath)) {
        ok(kNotRegular);
        return false;
    }
    // From or into the folder chosen, or not at all: another one may hold a file of that name.
    if (!ChangeDir(serverFolder)) {
        // A cancel needs no word: the user asked for it.
        if (ftplib::GetLastError() != ftplib::err::OperationCancelled)
            ok(kNotCopied);
        return false;
    }
    return true;
}

void xbox_ftp::cmdPut_Click()
{
    if (copyManyToServer())
        return;
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node || NodeTree::pictureKey(node) == kLeaf) {
        ok(QStringLiteral("No Xbox directory selected"));
        return;
    }
    const QString fileName = File1->fileName();
    if (fileName.isEmpty()) {
        ok(QStringLiteral("No file selected!"));
        return;
    }
    const QString target = node->text(0);
    QString folder = target.mid(txtServer.size());
    // The root stands for the root of the login folder.
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    // The platform's own separator: a backslash on Windows, where the path may end in one.
    const QString localPath = File1->path() + QDir::separator() + fileName;
    const Command command(this, Activity::Copying, fileName);
    if (!readyToCopy(localPath, folder))
        return;
    // The console's file is replaced only once the whole new one is there.
    const QString temporary = temporaryName();
    const bool stored
        = offUi(Activity::Copying, fileName,
                [connection = ConnectionHandle, localPath, temporary, type = TransferType] {
                    return ftplib::FtpPutFile(connection, localPath, temporary, type, 0);
                });
    if (!stored) {
        const qint32 error = qint32(ftplib::GetLastError());
        if (mayHaveStored(quint32(error)))
            deleteTemporary(temporary, folder);
        ErrorOut(error, QStringLiteral("FtpPutFile"));
        return;
    }
    if (!renameIntoPlace(temporary, fileName, folder, target))
        return;
    // The node may be gone by now (No to a question above).
    TreeView1->removeChildren(target);
    if (QTreeWidgetItem *item = TreeView1->node(target)) {
        if (NodeTree::pictureKey(item) == kClosed)
            TreeView1->setPictureKey(item, kOpen);
    }
    ListFolder(target);
    AddTreeNodes(target);
}

// --- PC side ---------------------------------------------------------------------------------

void xbox_ftp::Drive1_Change()
{
    if (!Dir1->setPath(Drive1->drive())) {
        ok(QStringLiteral("Drive Not Ready!"));
        // Drive C on Windows; elsewhere the root, the one folder every system has.
        Drive1->setDrive(DriveListBox::fallbackDrive());
        Dir1->setPath(Drive1->drive());
    }
}

void xbox_ftp::Dir1_Change()
{
    File1->setPath(Dir1->path());
}
