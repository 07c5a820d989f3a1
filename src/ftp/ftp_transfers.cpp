// One file each way, as the two buttons copy it.

#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "ftp/pcfiles.h"
#include "ftp/pclists.h"
#include "platform/msgbox.h"

#include <QDir>
#include <QRandomGenerator>

namespace {

const QString kUnsafeName = QStringLiteral("Unsafe File Name! The file was not copied.");
const QString kNotRegular = QStringLiteral("Not A Regular File! The file was not copied.");
const QString kNotCopied = QStringLiteral("The file was not copied.");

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

} // namespace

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
                          [session = SessionHandle, server = txtServer, port = serverPort(),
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

void xbox_ftp::cmdGet_Click()
{
    if (copyManyToPc())
        return;
    const QTreeWidgetItem *node = TreeView1->selectedNode();
    if (!node) {
        msgbox::show(QStringLiteral("No file selected!"));
        return;
    }
    const QString text = node->text(0);
    const qsizetype slash = text.lastIndexOf(u'/');
    const QString head = slash >= 0 ? text.left(slash + 1) : QString();
    const QString name = slash >= 0 ? text.mid(slash + 1) : text;
    // A name from the server must not reach outside the folder shown, nor name a folder.
    if (NodeTree::tag(node).toBool() || !ftplib::isSafeLocalName(name)) {
        msgbox::show(kUnsafeName);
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
        msgbox::show(kNotRegular);
        return false;
    }
    // From or into the folder chosen, or not at all: another one may hold a file of that name.
    if (!ChangeDir(serverFolder)) {
        // A cancel needs no word: the user asked for it.
        if (ftplib::GetLastError() != ftplib::err::OperationCancelled)
            msgbox::show(kNotCopied);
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
        msgbox::show(QStringLiteral("No Xbox directory selected"));
        return;
    }
    const QString fileName = File1->fileName();
    if (fileName.isEmpty()) {
        msgbox::show(QStringLiteral("No file selected!"));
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
