// The console side of the tree: delete, rename, new folder, refresh, and the context menu and
// keys that reach them.

#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "platform/msgbox.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

using Activity = ftp_progress::Activity;
namespace err = ftplib::err;

// Without a slash lastIndexOf() gives -1, and the whole key is returned.
QString lastPart(const QString &key)
{
    return key.mid(key.lastIndexOf(u'/') + 1);
}

QString parentKey(const QString &key)
{
    // "srv/a/b" gives "srv/a". Without a slash the key comes back unchanged, because left(-1)
    // takes the whole string, so a loop that climbs with this must stop by length.
    return key.left(key.lastIndexOf(u'/'));
}

QString replyOf(const ftplib::CallOutcome &outcome)
{
    // For an extended error the server's own code and text say more than the error's name, as in
    // "550 Access denied".
    if (outcome.error == err::ExtendedError)
        return QString::number(outcome.replyCode) + u' ' + outcome.replyText.trimmed();
    return ftplib::errorName(outcome.error);
}

// The keys of the selected nodes that a delete removes, and whether each is a folder; false when
// one of them has an unsafe name. What lies inside a folder that goes anyway is not counted
// again. rootLength: the length of the root's key, where the look for a folder above stops.
bool deletionTargets(const QList<QTreeWidgetItem *> &nodes, qsizetype rootLength,
                     QStringList &targets, QList<bool> &folders)
{
    // All selected keys are gathered first, so a folder is found whether it comes before or after
    // its contents in the selection.
    QSet<QString> keys;
    keys.reserve(nodes.size());
    for (const QTreeWidgetItem *n : nodes)
        keys.insert(NodeTree::key(n));
    for (const QTreeWidgetItem *n : nodes) {
        const QString key = NodeTree::key(n);
        bool inside = false;
        // With the root "srv", the key "srv/a/b/c" is checked against "srv/a/b" and "srv/a". The
        // climb ends at "srv", whose size is no longer above rootLength.
        for (QString p = parentKey(key); !inside && p.size() > rootLength; p = parentKey(p))
            inside = keys.contains(p);
        if (inside)
            continue;
        // Tested after the skip above, so an unsafe name inside a selected folder does not stop
        // the delete. On false the lists may be partly filled, and the caller must not use them.
        if (NodeTree::tag(n).toBool())
            return false;
        targets.append(key);
        // Added in step with targets: the same index in both lists means the same node.
        folders.append(NodeTree::pictureKey(n) != xbox_ftp::kLeaf);
    }
    return true;
}

struct Entry {
    QString name;
    bool folder = false;
};

// The current folder's entries, "." and ".." left out; false when the listing failed.
bool listHere(ftplib::HINTERNET connection, std::vector<Entry> &entries)
{
    ftplib::FindData data;
    const ftplib::HINTERNET find
        = ftplib::FtpFindFirstFile(connection, QStringLiteral("*.*"), data);
    // A search that finds nothing fails with NoMoreFiles. That is an empty folder, not an error,
    // so the caller gets true and no entries.
    if (!find)
        return ftplib::GetLastError() == err::NoMoreFiles;
    do {
        const QString name = QString::fromUtf16(data.cFileName);
        // A link is removed as itself: following it would empty the folder it points to.
        const bool folder = (data.dwFileAttributes & ftplib::kAttrDirectory)
            && !(data.dwFileAttributes & ftplib::kAttrLink);
        if (name != u"." && name != u"..")
            entries.push_back({name, folder});
        // The name is read up to its terminating zero; clearing the buffer keeps the tail of a
        // longer name from following a shorter one.
        std::fill(std::begin(data.cFileName), std::end(data.cFileName), char16_t(0));
    } while (ftplib::InternetFindNextFile(find, data));
    // Read before the handle is closed, since closing may set an error of its own.
    const quint32 error = ftplib::GetLastError();
    ftplib::InternetCloseHandle(find);
    // NoMoreFiles is the normal end of a listing. Any other error means the entries are
    // incomplete, and it is put back into the thread's outcome for the caller to report.
    if (error != err::NoMoreFiles) {
        ftplib::CallOutcome outcome = ftplib::threadOutcome();
        outcome.error = error;
        ftplib::setThreadOutcome(outcome);
        return false;
    }
    return true;
}

// Everything in the folder, then the folder; stops at the first refusal.
bool removeTree(ftplib::HINTERNET connection, const QString &folder)
{
    std::vector<Entry> entries;
    // The listing is complete and its search handle closed before the first delete. On failure,
    // whatever was deleted up to then stays deleted.
    if (!ftplib::FtpSetCurrentDirectory(connection, folder) || !listHere(connection, entries))
        return false;
    // Each path is built from the folder's own, because a recursive call leaves the connection in
    // another current directory. The test avoids a double slash when the folder is "/".
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    for (const Entry &e : entries) {
        const QString path = base + e.name;
        if (!(e.folder ? removeTree(connection, path) : ftplib::FtpDeleteFile(connection, path)))
            return false;
    }
    return ftplib::FtpRemoveDirectory(connection, folder);
}

// A line edit over a node: Enter or leaving it gives the name once, Escape gives it up.
class NameEdit : public QLineEdit
{
public:
    NameEdit(QWidget *parent, std::function<void(const QString &)> done)
        : QLineEdit(parent)
        , m_done(std::move(done))
    {
        // Emitted on Enter and also when the editor loses focus, so one edit can reach finish()
        // more than once.
        connect(this, &QLineEdit::editingFinished, this, [this] { finish(true); });
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape) {
            // Ends the edit before focus is lost, so the focus change that follows cannot take the
            // name after all.
            finish(false);
            return;
        }
        QLineEdit::keyPressEvent(event);
    }

private:
    void finish(bool take)
    {
        if (m_finished)
            return;
        // Set before the callback and hide(): hiding takes the focus away, which can emit
        // editingFinished again and would deliver the name twice.
        m_finished = true;
        if (take)
            m_done(text());
        hide();
        // Deletion is put off because this runs inside the editor's own event or signal.
        deleteLater();
    }

    std::function<void(const QString &)> m_done;
    bool m_finished = false;
};

} // namespace

void xbox_ftp::setUpConsoleOperations()
{
    auto action = [this](const QString &text, const QKeySequence &keys, auto handler) {
        auto *a = new QAction(text, TreeView1);
        a->setShortcut(keys);
        // These keys act only while the tree has the focus, so Delete pressed in a text field does
        // not reach the console's files.
        a->setShortcutContext(Qt::WidgetShortcut);
        connect(a, &QAction::triggered, this, handler);
        TreeView1->addAction(a);
        return a;
    };
    MnuDelete = action(QStringLiteral("Delete"), QKeySequence::Delete, &xbox_ftp::TreeView1_Delete);
    MnuRename
        = action(QStringLiteral("Rename"), QKeySequence(Qt::Key_F2), &xbox_ftp::TreeView1_Rename);
    MnuNewFolder
        = action(QStringLiteral("New folder"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                 &xbox_ftp::TreeView1_NewFolder);
    MnuRefresh = new QAction(QStringLiteral("Refresh"), this);
    MnuRefresh->setShortcut(QKeySequence(Qt::Key_F5));
    // F5 works wherever the focus is in the window, unlike the tree's own keys above.
    MnuRefresh->setShortcutContext(Qt::WindowShortcut);
    connect(MnuRefresh, &QAction::triggered, this, &xbox_ftp::Refresh_Click);
    addAction(MnuRefresh);

    TreeMenu = new QMenu(this);
    TreeMenu->addAction(QStringLiteral("Copy To PC"), this, &xbox_ftp::cmdGet_Click);
    TreeMenu->addSeparator();
    TreeMenu->addAction(MnuDelete);
    TreeMenu->addAction(MnuRename);
    TreeMenu->addAction(MnuNewFolder);
    TreeMenu->addAction(MnuRefresh);
    TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TreeView1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QTreeWidgetItem *item = TreeView1->itemAt(at);
        // A right click on a node outside the selection moves to that node; one inside it keeps
        // the whole selection for the menu's command.
        if (item && !item->isSelected())
            TreeView1->setCurrentItem(item);
        TreeMenu->popup(TreeView1->viewport()->mapToGlobal(at));
    });

    // The Menu key and Shift+F10 open the focused list's menu at its current row.
    auto *keys = new QAction(this);
    keys->setShortcuts({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)});
    keys->setShortcutContext(Qt::WindowShortcut);
    connect(keys, &QAction::triggered, this, [this] {
        QAbstractItemView *view = nullptr;
        QMenu *menu = nullptr;
        if (TreeView1->hasFocus()) {
            view = TreeView1;
            menu = TreeMenu;
        } else if (Dir1->hasFocus()) {
            view = Dir1;
            menu = DirMenu;
        }
        if (!view)
            return;
        const QRect row = view->visualRect(view->currentIndex());
        // Without a current row the rectangle is invalid, and the menu opens at the view's top
        // left corner.
        const QPoint at = row.isValid() ? row.bottomLeft() : QPoint(0, 0);
        menu->popup(view->viewport()->mapToGlobal(at));
    });
    addAction(keys);
}

void xbox_ftp::refreshFolder(const QString &key)
{
    QTreeWidgetItem *item = TreeView1->node(key);
    // A file has no listing, and a key may have left the tree since the caller read it; both are
    // passed over quietly.
    if (!item || NodeTree::pictureKey(item) == kLeaf)
        return;
    const Command command(this, Activity::Listing, key);
    // The old children go before the listing, so the nodes added at the end do not mix with stale
    // ones. Pointers to nodes below this folder are invalid from here on; callers keep keys and
    // look the nodes up again.
    TreeView1->removeChildren(key);
    if (NodeTree::pictureKey(item) == kClosed)
        TreeView1->setPictureKey(item, kOpen);
    // Raised for this one ListFolder() call and lowered straight after it.
    m_quietEmptyListing = true;
    ListFolder(key);
    m_quietEmptyListing = false;
    AddTreeNodes(key);
}

void xbox_ftp::TreeView1_Refresh()
{
    if (!ftpConnected())
        return;
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    // With nothing selected the root is refreshed; its key is the server's name in txtServer.
    if (!node)
        node = TreeView1->node(txtServer);
    if (!node)
        return;
    const QString key = NodeTree::key(node);
    // For a file, the folder that holds it is listed again.
    refreshFolder(NodeTree::pictureKey(node) == kLeaf ? parentKey(key) : key);
}

void xbox_ftp::Refresh_Click()
{
    // Returns early when there is no connection, and the PC lists are still refreshed.
    TreeView1_Refresh();
    refreshPcLists();
}

void xbox_ftp::TreeView1_Delete()
{
    if (!ftpConnected()) {
        msgbox::show(QStringLiteral("Not Connected!"));
        return;
    }
    QList<QTreeWidgetItem *> nodes = selectedNodes();
    if (nodes.isEmpty()) {
        msgbox::show(QStringLiteral("No file selected!"));
        return;
    }
    QStringList targets;
    QList<bool> folders;
    // One unsafe name refuses the whole delete before the user is asked and before anything is
    // sent.
    if (!deletionTargets(nodes, txtServer.size(), targets, folders)) {
        msgbox::show(QStringLiteral("Unsafe File Name! Nothing was deleted."));
        return;
    }
    const QString question = targets.size() == 1
        ? QStringLiteral("Delete 1 item from the console?")
        : QStringLiteral("Delete %1 items from the console?").arg(targets.size());
    if (msgbox::show(question, msgbox::Buttons::YesNo) != msgbox::Answer::Yes)
        return;
    // Several items borrow their count from the question: "Delete 3 items from the console?" loses
    // the 7 characters of "Delete ", and the first two words left are "3 items". A change to the
    // question's wording must keep this working.
    const QString name
        = targets.size() == 1 ? lastPart(targets[0]) : question.mid(7).section(u' ', 0, 1);
    const Command command(this, Activity::Deleting, name);
    QStringList paths;
    for (const QString &target : std::as_const(targets))
        paths.append(serverPath(target));
    // The handle and both lists are copied into the lambda, so the work does not read the window's
    // members from another thread.
    const bool deleted
        = offUi(Activity::Deleting, name, [connection = ConnectionHandle, paths, folders] {
              bool all = true;
              // Stops at the first failure; the targets after it are left alone.
              for (qsizetype i = 0; i < paths.size() && all; ++i)
                  all = folders[i] ? removeTree(connection, paths[i])
                                   : ftplib::FtpDeleteFile(connection, paths[i]);
              return all;
          });
    // Kept now because the refreshes below make server calls of their own, which replace the
    // thread's outcome. It is put back before ErrorOut().
    const ftplib::CallOutcome outcome = ftplib::threadOutcome();
    QStringList parents;
    for (const QString &key : std::as_const(targets)) {
        // Each parent is listed once, however many of its entries were deleted.
        if (!parents.contains(parentKey(key)))
            parents.append(parentKey(key));
    }
    // Even after a failure or a cancel: part of it may be gone.
    m_cancelled = false;
    for (const QString &p : std::as_const(parents))
        refreshFolder(p);
    if (!deleted) {
        ftplib::setThreadOutcome(outcome);
        ErrorOut(qint32(outcome.error), QStringLiteral("FtpDeleteFile"));
    }
}

void xbox_ftp::TreeView1_Rename()
{
    if (!ftpConnected()) {
        msgbox::show(QStringLiteral("Not Connected!"));
        return;
    }
    QTreeWidgetItem *node = TreeView1->currentItem();
    // The current node can be unselected, and then there is no clear target. The root stands for
    // the server and has no name to change here.
    if (!node || !node->isSelected() || NodeTree::pictureKey(node) == kRoot)
        return;
    if (NodeTree::tag(node).toBool()) {
        msgbox::show(QStringLiteral("Unsafe File Name! Nothing was renamed."));
        return;
    }
    const QString key = NodeTree::key(node);
    TreeView1->scrollToItem(node);
    // Measured after the scroll, which may have moved the row.
    QRect row = TreeView1->visualItemRect(node);
    // Starts the editor to the right of the icon, with a gap of 4 pixels.
    row.setLeft(row.left() + TreeView1->iconSize().width() + 4);
    // Holds the key and not the node, since a refresh may delete the node while the editor is
    // open.
    auto *edit = new NameEdit(TreeView1->viewport(), [this, key](const QString &name) {
        // After the editor's own event: the rename waits for the server.
        QTimer::singleShot(0, this, [this, key, name] { TreeView1_AfterLabelEdit(key, name); });
    });
    edit->setGeometry(row.left(), row.top(), qMax(row.width(), 120), row.height());
    edit->setText(lastPart(key));
    edit->selectAll();
    edit->show();
    edit->setFocus();
}

void xbox_ftp::TreeView1_AfterLabelEdit(const QString &key, const QString &name)
{
    const QString old = lastPart(key);
    // Leaving the editor without a change also ends here, and nothing is sent. The connection is
    // tested again because it may have closed during the edit.
    if (name == old || !ftpConnected())
        return;
    // Refused here, before the server hears of it: the name must also do as a PC file's.
    if (!ftplib::isSafeLocalName(name) || !ftplib::isSafeWindowsName(name)) {
        msgbox::show(QStringLiteral("%1 is no safe file name. Nothing was renamed.").arg(name));
        return;
    }
    const QString parent = parentKey(key);
    const Command command(this, Activity::Listing, old);
    // The rename below sends bare names, which the server resolves against its current directory.
    if (!ChangeDir(serverPath(parent)))
        return;
    const bool renamed = offUi(Activity::Listing, old, [connection = ConnectionHandle, old, name] {
        return ftplib::FtpRenameFile(connection, old, name);
    });
    const ftplib::CallOutcome outcome = ftplib::threadOutcome();
    // Lists the folder after a refusal too, so the tree shows what the server has now. The outcome
    // was saved first because this replaces it.
    refreshFolder(parent);
    if (!renamed) {
        ftplib::setThreadOutcome(outcome);
        ErrorOut(qint32(outcome.error), QStringLiteral("FtpRenameFile"));
        return;
    }
    // The refresh rebuilt the nodes, so the renamed one is found by its new key. It is missing if
    // the listing did not bring it, and the selection is then left as it is.
    if (QTreeWidgetItem *item = TreeView1->node(parent + u'/' + name))
        TreeView1->setCurrentItem(item);
}

void xbox_ftp::TreeView1_NewFolder()
{
    if (!ftpConnected()) {
        msgbox::show(QStringLiteral("Not Connected!"));
        return;
    }
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node)
        node = TreeView1->node(txtServer);
    if (!node)
        return;
    QString target = NodeTree::key(node);
    // With a file selected, the new folder goes beside it.
    if (NodeTree::pictureKey(node) == kLeaf)
        target = parentKey(target);
    QTreeWidgetItem *folder = TreeView1->node(target);
    // Its entries are known only once it is open.
    if (folder && NodeTree::pictureKey(folder) == kClosed)
        refreshFolder(target);
    const QStringList taken = TreeView1->childKeys(target);
    QString name = QStringLiteral("New folder");
    // If "New folder" and "New folder (2)" are taken, the loop ends with "New folder (3)". Whole
    // keys are compared because childKeys() is matched against target plus name.
    for (int n = 2; taken.contains(target + u'/' + name); ++n)
        name = QStringLiteral("New folder (%1)").arg(n);
    const Command command(this, Activity::Listing, name);
    if (!ChangeDir(serverPath(target)))
        return;
    const bool made = offUi(Activity::Listing, name, [connection = ConnectionHandle, name] {
        return ftplib::FtpCreateDirectory(connection, name);
    });
    const ftplib::CallOutcome outcome = ftplib::threadOutcome();
    refreshFolder(target);
    if (!made) {
        ftplib::setThreadOutcome(outcome);
        ErrorOut(qint32(outcome.error), QStringLiteral("FtpCreateDirectory"));
        return;
    }
    // TreeView1_Rename() works on the current, selected node, so the new folder is made current
    // first. Its editor then opens on the name just given.
    if (QTreeWidgetItem *item = TreeView1->node(target + u'/' + name)) {
        TreeView1->setCurrentItem(item);
        TreeView1_Rename();
    }
}

bool xbox_ftp::renameIntoPlace(const QString &temporary, const QString &fileName,
                               const QString &folder, const QString &target)
{
    // Sends bare names, so the connection's current directory must already be the folder that
    // holds the temporary file.
    const auto renameNow = [this, &temporary, &fileName] {
        return offUi(Activity::Copying, fileName,
                     [connection = ConnectionHandle, temporary, fileName] {
                         return ftplib::FtpRenameFile(connection, temporary, fileName);
                     });
    };
    if (renameNow())
        return true;
    // Saved because the listing, the delete and the second rename below each replace the thread's
    // outcome.
    const ftplib::CallOutcome refusal = ftplib::threadOutcome();
    if (refusal.error == err::OperationCancelled) {
        deleteTemporary(temporary, folder); // unless the rename went through after all
        return false;
    }
    // Some servers will not rename onto a name that exists (550): the old file goes, but only
    // once both it and the whole new copy are seen in the folder.
    if (refusal.error == err::ExtendedError && refusal.replyCode == 550) {
        const bool deleted = offUi(
            Activity::Copying, fileName, [connection = ConnectionHandle, temporary, fileName] {
                std::vector<Entry> entries;
                // A failed listing proves nothing about either file, so nothing is deleted.
                if (!listHere(connection, entries))
                    return false;
                bool hasOld = false;
                bool hasNew = false;
                for (const Entry &e : entries) {
                    // A folder of the same name does not count as the old file.
                    hasOld = hasOld || (e.name == fileName && !e.folder);
                    hasNew = hasNew || (e.name == temporary && !e.folder);
                }
                // Only once both are seen.
                return hasOld && hasNew && ftplib::FtpDeleteFile(connection, fileName);
            });
        if (deleted) {
            if (renameNow())
                return true;
            // Read before deleteTemporary(), whose own server call could replace the reply that
            // the message quotes.
            const ftplib::CallOutcome second = ftplib::threadOutcome();
            deleteTemporary(temporary, folder);
            msgbox::show(
                QStringLiteral(
                    "The console would not rename the new copy to %1, not even once its old "
                    "%1 was deleted: the old %1 is gone and the upload failed. The console "
                    "said: %2")
                    .arg(fileName, replyOf(second)));
            // The old file is gone from the server, so a target shown in the tree is listed again.
            if (TreeView1->node(target))
                refreshFolder(target);
            return false;
        }
        // Either a file was not seen or the delete failed. The first refusal is what gets
        // reported, not the outcome of this attempt.
        ftplib::setThreadOutcome(refusal);
    }
    // Reached for every refusal except a cancel and a failed second rename. The temporary file is
    // kept here, and the message names it so that the user can find the upload.
    msgbox::show(QStringLiteral("The console would not rename the new copy to %1: its old %1 is "
                                "unchanged. The new copy is kept as %2 in %3.")
                     .arg(fileName, temporary, folder));
    ErrorOut(qint32(refusal.error), QStringLiteral("FtpPutFile"));
    return false;
}
