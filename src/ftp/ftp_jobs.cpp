// Many files and whole folders at once: the copy job behind the buttons, Dir1's menu and drops.

#include "xbox_ftp.h"

#include "ftp/copy_progress.h"
#include "ftp/nodetree.h"
#include "ftp/pclists.h"
#include "ftpclient/copyjob.h"
#include "platform/msgbox.h"
#include "settings/settingsfile.h"

#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QTreeWidgetItemIterator>

namespace {

// The settings record shared by readConnections and Connections_Click; both must use the same
// number, or a choice is written where nothing reads it back.
constexpr int kConnectionsRecord = 8;
using Activity = ftp_progress::Activity;

} // namespace

void xbox_ftp::setUpCopyJobs()
{
    CONNECTIONS = FTPMENU->addMenu(QStringLiteral("Connections"));
    // Before Quit, which stays last.
    FTPMENU->insertMenu(QUIT, CONNECTIONS);
    auto *group = new QActionGroup(CONNECTIONS);
    // The text of each entry is its count as plain digits. readConnections and Connections_Click
    // turn that text back into a number to find the entry to check, so a worded label would break
    // both.
    for (int n : {1, 2, 4}) {
        QAction *choice = CONNECTIONS->addAction(QString::number(n));
        choice->setCheckable(true);
        choice->setActionGroup(group);
        connect(choice, &QAction::triggered, this, [this, n] { Connections_Click(n); });
        ConnectionChoices.append(choice);
    }
    // Index 1 is the entry for 2, the same default that readConnections falls back on.
    ConnectionChoices[1]->setChecked(true);

    DirMenu = new QMenu(this);
    MnuCopyFolder = DirMenu->addAction(QStringLiteral("Copy folder to Xbox"));
    connect(MnuCopyFolder, &QAction::triggered, this, &xbox_ftp::Dir1_CopyFolderClick);
    Dir1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Dir1, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Dir1_CopyFolderClick works on the current row, so the row under the mouse is made
        // current before the menu opens. A click on empty space keeps the row that was current.
        if (QTreeWidgetItem *item = Dir1->itemAt(at))
            Dir1->setCurrentItem(item);
        DirMenu->popup(Dir1->viewport()->mapToGlobal(at));
    });
}

void xbox_ftp::readConnections()
{
    const int n = SettingsFile().ReadInteger(kConnectionsRecord);
    // Absent (an older file) or damaged: the default.
    CopyConnections = n == 1 || n == 4 ? n : 2;
    // setChecked does not emit triggered, so bringing the menu in line here does not run
    // Connections_Click and write the file again.
    for (QAction *choice : std::as_const(ConnectionChoices))
        choice->setChecked(choice->text().toInt() == CopyConnections);
}

void xbox_ftp::Connections_Click(int connections)
{
    // runCopyJob reads this when it builds its options, so a new choice counts from the next job
    // on.
    CopyConnections = connections;
    for (QAction *choice : std::as_const(ConnectionChoices))
        choice->setChecked(choice->text().toInt() == connections);
    SettingsFile().WriteInteger(kConnectionsRecord, qint16(connections));
}

// Collects the selected nodes in tree order, not in the order they were clicked. The root is left
// out: with only the root selected the list is empty, and the root does not count when callers
// check for more than one node.
QList<QTreeWidgetItem *> xbox_ftp::selectedNodes() const
{
    QList<QTreeWidgetItem *> nodes;
    for (QTreeWidgetItemIterator it(TreeView1, QTreeWidgetItemIterator::Selected); *it; ++it) {
        if (NodeTree::pictureKey(*it) != kRoot)
            nodes.append(*it);
    }
    return nodes;
}

QString xbox_ftp::serverPath(const QString &key) const
{
    QString folder = key.startsWith(txtServer) ? key.mid(txtServer.size()) : key;
    // The root stands for the root of the login folder.
    return folder.isEmpty() ? QStringLiteral("/") : folder;
}

// Returns true when the click has been dealt with here. On false cmdGet_Click carries on with its
// single copy, which also covers an empty selection and a window that is not connected.
bool xbox_ftp::copyManyToPc()
{
    const QList<QTreeWidgetItem *> nodes = selectedNodes();
    // One file: the single copy, with its own words.
    if (nodes.isEmpty() || (nodes.size() == 1 && NodeTree::pictureKey(nodes[0]) == kLeaf))
        return false;
    if (!ftpConnected())
        return false;
    downloadNodes(nodes, File1->path());
    return true;
}

void xbox_ftp::downloadNodes(const QList<QTreeWidgetItem *> &nodes, const QString &pcFolder)
{
    // One job per folder the nodes are in: a job copies from one folder.
    QMap<QString, ftplib::CopyPlan> jobs;
    QStringList unsafe;
    for (const QTreeWidgetItem *node : nodes) {
        const QString key = NodeTree::key(node);
        const qsizetype slash = key.lastIndexOf(u'/');
        const QString parent = key.left(slash);
        const QString name = key.mid(slash + 1);
        // The name comes from the server and becomes a name on the PC, so it is checked before it
        // enters a plan. A refused node is only left out: the others are still copied, and one box
        // names all those refused.
        if (NodeTree::tag(node).toBool() || !ftplib::isSafeLocalName(name)) {
            unsafe.append(name);
            continue;
        }
        // The first node of a folder creates its plan. Later nodes of that folder set the same
        // values again and add their item.
        ftplib::CopyPlan &plan = jobs[parent];
        plan.direction = ftplib::CopyDirection::ToPc;
        plan.serverFolder = serverPath(parent);
        plan.pcFolder = pcFolder;
        plan.items.push_back({name, NodeTree::pictureKey(node) != kLeaf});
    }
    if (!unsafe.isEmpty())
        msgbox::show(QStringLiteral("Unsafe File Name! These were not copied:\r\n")
                     + unsafe.join(QStringLiteral("\r\n")));
    // A cancelled or stopped job also drops the folders still waiting. Single files that failed do
    // not, because runCopyJob returns true for them.
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        if (!runCopyJob(*it, QString()))
            break;
    }
}

void xbox_ftp::uploadPaths(const QStringList &localPaths, const QString &targetKey)
{
    // One job per PC folder the paths are in.
    QMap<QString, ftplib::CopyPlan> jobs;
    for (const QString &path : localPaths) {
        const QFileInfo info(path);
        // A drive or the root has no name to copy it under.
        if (!info.exists() || info.fileName().isEmpty())
            continue;
        // absolutePath is the folder that holds the path, so C:/a/b.txt and C:/a/c share one job
        // for C:/a.
        ftplib::CopyPlan &plan = jobs[info.absolutePath()];
        plan.direction = ftplib::CopyDirection::ToServer;
        plan.serverFolder = serverPath(targetKey);
        plan.pcFolder = QDir::toNativeSeparators(info.absolutePath());
        // isDir follows links, so the second test is what keeps a link to a folder from being
        // marked as a folder.
        plan.items.push_back({info.fileName(), info.isDir() && !info.isSymLink()});
    }
    for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) {
        if (!runCopyJob(*it, targetKey))
            break;
    }
}

bool xbox_ftp::copyManyToServer()
{
    const QStringList names = File1->fileNames();
    // Fewer than two files are left to the single copy in cmdPut_Click.
    if (names.size() < 2)
        return false;
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    // The target must be one folder: a file or several selected nodes are refused. True is
    // returned after the box so that cmdPut_Click does not go on with a copy of its own.
    if (!node || NodeTree::pictureKey(node) == kLeaf || selectedNodes().size() > 1) {
        msgbox::show(QStringLiteral("No Xbox directory selected"));
        return true;
    }
    ftplib::CopyPlan plan;
    plan.direction = ftplib::CopyDirection::ToServer;
    plan.serverFolder = serverPath(NodeTree::key(node));
    plan.pcFolder = File1->path();
    for (const QString &name : names)
        plan.items.push_back({name, false});
    runCopyJob(plan, NodeTree::key(node));
    return true;
}

void xbox_ftp::Dir1_CopyFolderClick()
{
    if (!ftpConnected()) {
        msgbox::show(QStringLiteral("Not Connected!"));
        return;
    }
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node || NodeTree::pictureKey(node) == kLeaf || selectedNodes().size() > 1) {
        msgbox::show(QStringLiteral("No Xbox directory selected"));
        return;
    }
    const QTreeWidgetItem *row = Dir1->currentItem();
    const QString folder = row ? row->data(0, Qt::UserRole).toString() : Dir1->path();
    const QDir dir(folder);
    // cdUp moves this second QDir in place, while dir keeps the folder itself. For C:/Data/Music
    // the plan gets C:/Data as its PC folder and Music as its one item.
    QDir parent(folder);
    // A drive's root has no name to copy it under.
    if (dir.isRoot() || !parent.cdUp()) {
        msgbox::show(QStringLiteral("No PC folder selected"));
        return;
    }
    ftplib::CopyPlan plan;
    plan.direction = ftplib::CopyDirection::ToServer;
    plan.serverFolder = serverPath(NodeTree::key(node));
    plan.pcFolder = QDir::toNativeSeparators(parent.absolutePath());
    plan.items.push_back({dir.dirName(), true});
    runCopyJob(plan, NodeTree::key(node));
}

// Runs one plan to its end, refreshes the side that was written to and reports what failed. False
// tells the caller's loop to start no further job.
bool xbox_ftp::runCopyJob(const ftplib::CopyPlan &plan, const QString &treeTarget)
{
    // Lives until the function returns, so the refresh below belongs to the same command as the
    // copy.
    const Command command(this, Activity::Copying, QString());
    ftplib::CopyResult result;
    {
        // The inner block destroys the job before the lists are refreshed and any box opens.
        ftplib::CopyOptions options;
        options.connections = CopyConnections;
        options.transferType = TransferType;
        ftplib::CopyJob job(SessionHandle, ConnectionHandle,
                            {txtServer, serverPort(), txtUser, txtPassword}, options);
        result = copy_progress::run(job, plan);
    }
    // What changed is shown once, at the end.
    if (plan.direction == ftplib::CopyDirection::ToPc) {
        // Done after a cancel or an error too, since some files may have arrived by then.
        refreshPcLists();
    } else if (!treeTarget.isEmpty() && TreeView1->node(treeTarget)) {
        refreshFolder(treeTarget);
    }
    QStringList lines;
    // Each line gives the path and the reason, or the name of the error code when the reason is
    // empty.
    for (const ftplib::CopyFailure &f : result.failed)
        lines.append(f.path + QStringLiteral(": ")
                     + (f.reason.isEmpty() ? ftplib::errorName(f.error) : f.reason.trimmed()));
    // An error that ended the whole job comes first; the files that failed before it go into the
    // details of the same box.
    if (result.error && !result.cancelled) {
        msgbox::Request request;
        request.text = QStringLiteral("The copy stopped: %1")
                           .arg(result.reason.isEmpty() ? ftplib::errorName(result.error)
                                                        : result.reason.trimmed());
        request.details = lines.join(u'\n');
        msgbox::show(request);
        return false;
    }
    // A cancelled job's leftovers are what the user asked for.
    if (!lines.isEmpty() && !result.cancelled) {
        msgbox::Request request;
        request.text
            = (lines.size() == 1 ? QStringLiteral("1 file was not copied.")
                                 : QStringLiteral("%1 files were not copied.").arg(lines.size()));
        request.details = lines.join(u'\n');
        msgbox::show(request);
    }
    // Files that failed one by one still give true, so the next folder's job runs.
    return !result.cancelled;
}
