// The window: its controls, the transfer mode, the console's folder tree and the PC side.

#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "platform/msgbox.h"
#include "windowing/formtimer.h"
#include "windowing/picturebox.h"
#include "windowing/twips.h"

#include <QGroupBox>
#include <QMenuBar>
#include <QPushButton>
#include <QStringBuilder>

namespace {

const QString kListingCut = QStringLiteral("The rest of this folder is not shown: only its first "
                                           "%1 entries are.")
                                .arg(ftplib::kMaxListingEntries);

using Activity = ftp_progress::Activity;

} // namespace

xbox_ftp::xbox_ftp()
    : Form(Id)
{
    setWindowTitle(QStringLiteral("Vek Tavisk Remote v1.5: FTP"));
    setFixedDialogBorder();
    setCentredOnShow(true);

    // The menu bar comes first because its height sets where the client area starts and how much
    // taller than 4905 twips the window is.
    makeMenuBar();
    // The client area lies below the menu bar, as the twips of the layout count it.
    const int menuHeight = MenuBar->sizeHint().height();
    auto *client = new QWidget(this);
    setWhiteOnBlack(client);
    MenuBar->setGeometry(0, 0, twips::toPixels(7500), menuHeight);
    client->setGeometry(0, menuHeight, twips::toPixels(7500), twips::toPixels(4905));
    setFixedSize(twips::toPixels(7500), twips::toPixels(4905) + menuHeight);
    makeControls(client);
    placeControls();
    // Both lists stay empty until they are refreshed. They already hold the current folder as
    // their path, so no Change is needed to fill them.
    refreshPcLists();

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
    // After everything is made, as the pointers are taken as they are now: TmrStartFTP is set just
    // above, and CONNECTIONS, TreeMenu and DirMenu are not made by makeMenuBar or makeControls.
    nameAllControls();
}

void xbox_ftp::makeMenuBar()
{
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
}

void xbox_ftp::makeControls(QWidget *client)
{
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
    // Each call places its second control right after its first, so the pairs have to be chained
    // in this order.
    setTabOrder(cmdGet, Drive1);
    setTabOrder(Drive1, Dir1);
    setTabOrder(Dir1, File1);
    setTabOrder(File1, cmdPut);
}

void xbox_ftp::placeControls()
{
    // Left, top, width, height in twips, within the client area or the enclosing frame.
    setTwipsGeometry(FrmXbox, 755, 120, 6015, 2055);
    // Counted from the corner of FrmXbox, its parent; Drive1, Dir1 and File1 are likewise counted
    // from FrmPc.
    setTwipsGeometry(TreeView1, 120, 240, 5775, 1695);
    setTwipsGeometry(FrmPc, 755, 2520, 6015, 2145);
    setTwipsGeometry(Drive1, 120, 240, 2055, 315);
    setTwipsGeometry(Dir1, 120, 600, 2085, 1440);
    setTwipsGeometry(File1, 2280, 240, 3615, 1785);
    // Runs from 155 to 1370 across and 2280 to 2535 down, while Arrow01 covers 50 to 695 and 1395
    // to 3240. They overlap, and the arrows, made after the buttons, would cover them if they were
    // not lowered below.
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
}

void xbox_ftp::nameAllControls()
{
    nameControls({
        {MenuBar, "MenuBar"},
        {FTPMENU, "FTPMENU"},
        {T_MODE, "T_MODE"},
        {ASCII, "ASCII"},
        {Binary, "Binary"},
        {QUIT, "QUIT"},
        {CONNECTIONS, "CONNECTIONS"},
        {ConnectionChoices[0], "ConnectionChoices0"},
        {ConnectionChoices[1], "ConnectionChoices1"},
        {ConnectionChoices[2], "ConnectionChoices2"},
        {TreeMenu, "TreeMenu"},
        {MnuDelete, "MnuDelete"},
        {MnuRename, "MnuRename"},
        {MnuNewFolder, "MnuNewFolder"},
        {MnuRefresh, "MnuRefresh"},
        {DirMenu, "DirMenu"},
        {MnuCopyFolder, "MnuCopyFolder"},
        {FrmXbox, "FrmXbox"},
        {TreeView1, "TreeView1"},
        {FrmPc, "FrmPc"},
        {Drive1, "Drive1"},
        {Dir1, "Dir1"},
        {File1, "File1"},
        {cmdPut, "cmdPut"},
        {cmdGet, "cmdGet"},
        {Arrow01, "Arrow01"},
        {Arrow02, "Arrow02"},
        {TmrStartFTP, "TmrStartFTP"},
    });
}

// The handles outlive the unload until here: a handler that was running in a message box when
// the window was unloaded goes on with them once the box is closed.
xbox_ftp::~xbox_ftp()
{
    tearDownDrops();
    closeHandles();
}

void xbox_ftp::ASCII_Click()
{
    TransferType = ftplib::kTransferAscii;
    // A click on a checkable action toggles it, so choosing the mode already in use would clear
    // its mark; this puts it back. setChecked does not emit triggered, so the two handlers do not
    // set each other off.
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

// --- Xbox folder tree ------------------------------------------------------------------------

void xbox_ftp::ClearListing()
{
    // The three lists run in parallel: index i is the same entry in each, so they are cleared and
    // filled together.
    EntryNames.clear();
    EntryAttributes.clear();
    m_entryUnsafe.clear();
    m_listingCut = false;
}

void xbox_ftp::setListingForTesting(const QStringList &names, const QList<quint32> &attributes)
{
    // This leaves m_entryUnsafe empty, and AddTreeNodes then takes each entry as not marked.
    ClearListing();
    EntryNames = names;
    EntryAttributes = attributes;
}

bool xbox_ftp::ChangeDir(const QString &path)
{
    if (path.isEmpty()) {
        msgbox::show(QStringLiteral("Please enter the directory to CD"));
        return false;
    }
    // Tree keys start with txtServer, which is cut off to leave the console's own path. With the
    // server "box", "box/games" becomes "/games", and "box" itself becomes empty and then "/".
    QString folder = path.contains(txtServer) ? path.mid(txtServer.size()) : path;
    if (folder.isEmpty())
        folder = QStringLiteral("/");
    // When m_commandDepth is above 0 the call goes under the activity name already set, otherwise
    // under the folder's. The work gets its own copies of the handle and the folder, so it reads
    // no member of the window while it runs.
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
    // Before anything can fail, so that a failed listing leaves no entries of the folder before it
    // for AddTreeNodes to add.
    ClearListing();
    // An empty path lists the folder the connection is in; ChangeDir would answer it with a
    // message box.
    if (!path.isEmpty())
        ChangeDir(path);
    // The first entry is filled in a local of the work and comes back by value with the handle, so
    // nothing is shared with the window meanwhile.
    auto [find, entry] = offUi(
        Activity::Listing, path.isEmpty() ? txtServer : path, [connection = ConnectionHandle] {
            ftplib::FindData first;
            const ftplib::HINTERNET found
                = ftplib::FtpFindFirstFile(connection, QStringLiteral("*.*"), first, 0, 0);
            return std::pair(found, first);
        });
    // Read at once, before another call can replace it. It has a meaning only when there is no
    // handle.
    qint32 error = qint32(ftplib::GetLastError());
    if (!find) {
        // An empty folder arrives as this error rather than as a handle without entries.
        // m_quietEmptyListing holds back the message for it.
        if (error == qint32(ftplib::err::NoMoreFiles)) {
            if (!m_quietEmptyListing)
                msgbox::show(QStringLiteral("No Files Found!"));
        } else
            ErrorOut(error, QStringLiteral("FtpFindFirstFile"));
        // There is no handle to close on this path.
        return;
    }
    // The first entry came with the handle, so it is stored before the next one is asked for.
    do {
        EntryAttributes.append(entry.dwFileAttributes);
        EntryNames.append(QString::fromUtf16(entry.cFileName));
        m_entryUnsafe.append((entry.nameFlags & ftplib::kNameUnsafe) != 0);
        // fromUtf16 reads up to the first zero. Clearing the whole array keeps the end of a long
        // name from showing up behind a shorter one that follows it.
        std::fill(std::begin(entry.cFileName), std::end(entry.cFileName), char16_t(0));
    } while (ftplib::InternetFindNextFile(find, entry));
    // Taken before the handle is closed, as closing may set an error of its own. NoMoreFiles is
    // the normal end; after another error the entries read so far stay in the lists.
    error = qint32(ftplib::GetLastError());
    // A folder too big to hold whole: what was given is shown, with a word about the rest.
    m_listingCut = error == qint32(ftplib::err::MoreData);
    if (error != qint32(ftplib::err::NoMoreFiles) && !m_listingCut)
        ErrorOut(error, QStringLiteral("Xbox Find File"));
    ftplib::InternetCloseHandle(find);
}

void xbox_ftp::AddTreeNodes(const QString &parent)
{
    // With nothing listed for the server itself, this makes the top node, and only once. It gets
    // kRoot, neither kClosed nor kOpen, so a double-click on it does nothing.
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
        // The picture is also the state that TreeView1_DblClick goes by: kClosed can be opened,
        // and kLeaf is left alone.
        const QString picture = EntryAttributes[i] == ftplib::kAttrDirectory ? kClosed : kLeaf;
        // The parent's key goes in front, so "box" and "games" make "box/games", and the same name
        // in two folders gives two keys.
        const QString key = parent % u'/' % EntryNames[i]; // one allocation, not two
        // Only where it is set: a tag costs each of many entries.
        nodes.append({key, picture, m_entryUnsafe.value(i) ? QVariant(true) : QVariant()});
    }
    // A key already in the tree (a server listing a name twice, or a name holding "/") gets no
    // second node.
    QTreeWidgetItem *last = TreeView1->addChildren(parent, nodes);
    // After the children, so the notice is added behind the entries it speaks of.
    if (m_listingCut)
        TreeView1->addNotice(parent, kListingCut);
    if (last)
        TreeView1->makeVisible(last);
}

void xbox_ftp::TreeView1_DblClick()
{
    if (!ftpConnected()) {
        msgbox::show(QStringLiteral("Not Connected!"));
        return;
    }
    QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node) {
        msgbox::show(QStringLiteral("No File Selected"));
        return;
    }
    // Text and picture are copied while the node is sure to exist. Once ListFolder has run, the
    // node is not used again: a message box in it runs an event loop, in which the tree may
    // change.
    const QString text = node->text(0);
    const QString picture = NodeTree::pictureKey(node);
    // Lives until the handler returns, so it spans the folder change, the listing and the filling
    // of the tree.
    const Command command(this, Activity::Listing, text);
    if (picture == kClosed) {
        // Set before the listing and not taken back if that fails or finds nothing. The next
        // double-click then closes the node, and the one after it lists the folder again.
        TreeView1->setPictureKey(node, kOpen);
        ListFolder(text);
        AddTreeNodes(text);
    } else if (picture == kOpen) {
        TreeView1->setPictureKey(node, kClosed);
        // Closing drops the children instead of hiding them, so opening the folder again reads it
        // afresh from the console.
        TreeView1->removeChildren(NodeTree::key(node));
    }
}

void xbox_ftp::TreeView1_KeyDown(int key)
{
    QTreeWidgetItem *node = TreeView1->selectedNode();
    // Empty when no node is selected, so the picture tests below fail and each other branch checks
    // node itself.
    const QString picture = node ? NodeTree::pictureKey(node) : QString();
    // Takes a null item, as a top node has no parent: Left and Backspace then leave the selection
    // where it is.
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
        // The first Right opens a closed folder, the next one steps to its first child. Left
        // mirrors this: it closes an open folder, and otherwise goes to the parent.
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

// --- PC side ---------------------------------------------------------------------------------

void xbox_ftp::Drive1_Change()
{
    // On failure the folder list has not changed and still shows the old path, so the drive list
    // has to be moved to a drive that matches what is shown.
    if (!Dir1->setPath(Drive1->drive())) {
        msgbox::show(QStringLiteral("Drive Not Ready!"));
        // Drive C on Windows; elsewhere the root, the one folder every system has.
        Drive1->setDrive(DriveListBox::fallbackDrive());
        // If setDrive moved the pick, its Change has already run this handler for the fallback
        // drive, and this only reads the same folder again. If the fallback was the current pick
        // already, no Change came and this call does the work.
        Dir1->setPath(Drive1->drive());
    }
}

void xbox_ftp::Dir1_Change()
{
    // Dir1 emits Change only after its Refresh, so the files of the new folder are waiting.
    // takeFiles empties its store: a second call before the next read would give an empty list.
    File1->setPath(Dir1->path(), Dir1->takeFiles());
}

void xbox_ftp::refreshPcLists()
{
    // One read of the folder serves both lists, so Dir1 has to go first. File1 keeps its own path,
    // which matches because both start in the current folder and Dir1_Change moves File1 along
    // with Dir1.
    Dir1->Refresh();
    File1->Refresh(Dir1->takeFiles());
}
