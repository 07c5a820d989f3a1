#pragma once

#include "ftp/ftp_progress.h"
#include "ftpclient/ftplib.h"
#include "windowing/flag16.h"
#include "windowlinks/formid.h"

#include <QList>
#include <QPointer>
#include <QScopeGuard>
#include <QStringList>

#include <optional>
#include <type_traits>

class DirListBox;
class DriveListBox;
class FileListBox;
class FormTimer;
class NodeTree;
class PictureBox;
class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QMimeData;
class QPushButton;
class QTreeWidgetItem;

namespace ftplib {
struct CopyPlan;
}

// The FTP file browser: the console's folders above, the PC's below. One FTP connection per
// window, opened a quarter of a second after the window loads. Every library call blocks its
// handler; it runs off the user-interface thread, with ftp_progress over it when it runs long.
class xbox_ftp : public Form
{
    Q_OBJECT

public:
    static constexpr FormId Id = FormId::xbox_ftp;

    // Picture keys of the tree's nodes.
    static inline const QString kRoot = QStringLiteral("root");
    static inline const QString kClosed = QStringLiteral("closed");
    static inline const QString kOpen = QStringLiteral("open");
    static inline const QString kLeaf = QStringLiteral("leaf");

    xbox_ftp();
    ~xbox_ftp() override;

    // Seams for tests: the server's port (0, the program's, is 21) and the library's time
    // limits (its own defaults when unset). They hold for windows loaded afterwards.
    static void setPortForTesting(quint16 port);
    static void setTimeoutsForTesting(std::optional<ftplib::Timeouts> timeouts);

    void LoadIP();
    // Reports a failed library call and asks whether to keep the connection; No drops it.
    void ErrorOut(const qint32 &code, const QString &step);

    void EnableControls(qint16 flag);
    void ClearFields();
    void ClearListing();
    // False, after saying why, when the folder could not be made current.
    bool ChangeDir(const QString &path);
    void ListFolder(const QString &path);
    void AddTreeNodes(const QString &parent);

    // Handlers, public so that tests drive them as a user or a timer would.
    void TmrStartFTP_Timer();
    void TreeView1_DblClick();
    // Enter as the double-click; Right opens a closed folder, Left closes an open one, else
    // both move along the tree; Backspace goes to the parent.
    void TreeView1_KeyDown(int key);
    void cmdGet_Click();
    void cmdPut_Click();
    void Drive1_Change();
    void Dir1_Change();
    void ASCII_Click();
    void Binary_Click();
    void QUIT_Click();

    // Many files and folders at once, as one copy job (ftp_jobs.cpp). The buttons hand over to
    // these when more than one file is chosen, or a folder.
    void Dir1_CopyFolderClick();
    void Connections_Click(int connections);
    // The copy job's end: true when the job ran (whatever its outcome).
    bool copyManyToPc();
    bool copyManyToServer();
    bool runCopyJob(const ftplib::CopyPlan &plan, const QString &treeTarget);
    void downloadNodes(const QList<QTreeWidgetItem *> &nodes, const QString &pcFolder);
    // PC files and folders into the console folder of that node.
    void uploadPaths(const QStringList &localPaths, const QString &targetKey);

    // Drags within the window and from the desktop (ftp_drops.cpp).
    static inline const QString kNodesMime = QStringLiteral("application/x-tavisk-console-nodes");
    // Whether a drop of that data at that point of the control could be taken.
    bool canDrop(QWidget *control, const QMimeData *mime, QPoint at) const;
    bool dropOn(QWidget *control, const QMimeData *mime, QPoint at);

    // The PC folder shown is watched: changes made by others show, many of them as one refresh.
    static constexpr int kWatchSettleMs = 300;

    // The console side (ftp_console.cpp): context menu and keys of the tree.
    void TreeView1_Delete();
    void TreeView1_Rename();
    void TreeView1_AfterLabelEdit(const QString &key, const QString &name);
    void TreeView1_NewFolder();
    void TreeView1_Refresh();
    // F5: both sides.
    void Refresh_Click();
    // Reads the folder of that node again into the tree.
    void refreshFolder(const QString &key);
    // The rename that puts a whole upload in place: where the server will not rename onto an
    // existing name, the old file goes first. False after saying why when the copy is not in
    // place; the temporary copy is then kept only where the old file is unchanged.
    bool renameIntoPlace(const QString &temporary, const QString &fileName, const QString &folder,
                         const QString &target);

    bool ftpConnected() const { return fromFlag16(FtpConnected); }
    ftplib::HINTERNET sessionHandle() const { return SessionHandle; }
    ftplib::HINTERNET connectionHandle() const { return ConnectionHandle; }
    quint32 transferType() const { return TransferType; }
    int copyConnections() const { return CopyConnections; }
    // What the window connects with; empty once the user gave the connection up.
    const QString &server() const { return txtServer; }
    const QString &user() const { return txtUser; }
    const QString &password() const { return txtPassword; }
    // The last listing, in the server's order.
    const QStringList &entryNames() const { return EntryNames; }
    const QList<quint32> &entryAttributes() const { return EntryAttributes; }
    int pcWatchRefreshes() const { return PcWatchRefreshes; }

    // Seam for tests: a listing as the server might send it, every name a safe one, for
    // AddTreeNodes to show.
    void setListingForTesting(const QStringList &names, const QList<quint32> &attributes);

protected:
    void Form_Load() override;
    void Form_Unload() override;

private:
    void setFtpConnected(bool connected) { FtpConnected = toFlag16(connected); }

    // State. Booleans are 16-bit, true = -1.
    qint16 FtpConnected = 0;
    ftplib::HINTERNET SessionHandle = nullptr;
    ftplib::HINTERNET ConnectionHandle = nullptr;
    quint32 TransferType = ftplib::kTransferBinary;
    // How many connections a copy job may use, kept in the settings.
    int CopyConnections = 2;
    // Never shown: the window's copies of the settings it connects with.
    QString txtServer;
    QString txtUser;
    QString txtPassword;
    // The last listing, in the server's order. Counted in qsizetype: there is no limit of
    // 32767 entries; the library gives at most kMaxListingEntries of a folder.
    QStringList EntryNames;
    QList<quint32> EntryAttributes;
    // Refreshes of the PC side that the folder's watcher set off.
    int PcWatchRefreshes = 0;

    // Read by LoadIP.
    QString Octet1;
    QString Octet2;
    QString Octet3;
    QString Octet4;
    QString XboxIP;
    QString XboxUser;
    QString XboxPassword;

    // Controls and timers, named by their object names.
    QMenuBar *MenuBar;
    QMenu *FTPMENU;
    QMenu *T_MODE;
    QAction *ASCII;
    QAction *Binary;
    QAction *QUIT;
    QMenu *CONNECTIONS;
    QList<QAction *> ConnectionChoices; // 1, 2 and 4
    QMenu *TreeMenu;
    QAction *MnuDelete;
    QAction *MnuRename;
    QAction *MnuNewFolder;
    QAction *MnuRefresh;
    QMenu *DirMenu;
    QAction *MnuCopyFolder;
    QGroupBox *FrmXbox;
    NodeTree *TreeView1;
    QGroupBox *FrmPc;
    DriveListBox *Drive1;
    DirListBox *Dir1;
    FileListBox *File1;
    QPushButton *cmdPut;
    QPushButton *cmdGet;
    PictureBox *Arrow01;
    PictureBox *Arrow02;

    FormTimer *TmrStartFTP;

    // The constructor's parts.
    void makeMenuBar();
    void makeControls(QWidget *client);
    void placeControls();
    void nameAllControls();

    static quint16 serverPort();
    void setUpCopyJobs();
    void setUpDrops();
    void tearDownDrops();
    // A press may start a drag out of a control; drags over it are shown what a drop would do.
    bool viewportEvent(QWidget *control, QEvent *e);
    bool dragFrom(QWidget *control, class QMouseEvent *m);
    // What a drag out of control carries; null when nothing there is picked.
    QMimeData *dragData(QWidget *control) const;
    bool dragOver(QWidget *control, class QDropEvent *d, bool entering);
    bool dropped(QWidget *control, class QDropEvent *d);
    // Both PC lists from one read of the folder.
    void refreshPcLists();
    void setUpWatcher();
    void watchPcFolder();
    void watchTimer_Timer();
    QTreeWidgetItem *dropNode(QPoint at) const;
    void markDropTarget(QTreeWidgetItem *item);
    void setUpConsoleOperations();
    void readConnections();
    // The selected nodes in the tree's order, the root left out.
    QList<QTreeWidgetItem *> selectedNodes() const;
    QString serverPath(const QString &key) const;

    // The library calls of one handler. Once the user has cancelled one, the rest fail at once
    // with err::OperationCancelled, which ErrorOut does not report: the handler ends as after a
    // failure, without questions.
    class Command
    {
    public:
        Command(xbox_ftp *window, ftp_progress::Activity activity, const QString &name);
        ~Command();
        Command(const Command &) = delete;
        Command &operator=(const Command &) = delete;

    private:
        xbox_ftp *m_window;
        ftp_progress::Activity m_activity;
        QString m_name;
    };

    // Runs one library call (see ftp_progress::run) for the running command and hands back its
    // result; once the command has been cancelled, the call fails at once with
    // err::OperationCancelled and a result of Result().
    template <class Call>
    std::invoke_result_t<Call &> offUi(ftp_progress::Activity activity, const QString &name,
                                       Call call);
    bool skipCancelled();
    void noteCancelled();
    // A server name as the tree shows it.
    static QString shownName(const QString &name);
    // Whatever the command's state: the clean-up after a failed or cancelled upload into the
    // server folder, on a connection of its own when the window's was lost.
    void deleteTemporary(const QString &name, const QString &folder);

    // One attempt of the start tick; false when the tick is to end there.
    bool connectAttempt();
    void closeHandles();
    // The local file is a regular one or none yet, and the server folder is made current: only
    // then may a copy go ahead. Says why not otherwise.
    bool readyToCopy(const QString &localPath, const QString &serverFolder);

    // Whether entry i of the last listing is no safe local file name.
    QList<bool> m_entryUnsafe;
    // The last listing left entries out.
    bool m_listingCut = false;

    int m_commandDepth = 0;
    bool m_cancelled = false;
    class QFileSystemWatcher *m_watcher = nullptr;
    class QTimer *m_watchTimer = nullptr;
    QTreeWidgetItem *m_dropTarget = nullptr;
    QPoint m_pressAt;
    QWidget *m_pressIn = nullptr;
    QList<QPointer<QObject>> m_viewportFilters; // removed before the views outlive the window
    // An empty folder listed again after a change is no news.
    bool m_quietEmptyListing = false;
    ftp_progress::Activity m_activity = ftp_progress::Activity::Listing;
    QString m_activityName;
};

template <class Call>
std::invoke_result_t<Call &> xbox_ftp::offUi(ftp_progress::Activity activity, const QString &name,
                                             Call call)
{
    if (skipCancelled())
        return std::invoke_result_t<Call &>();
    const auto note = qScopeGuard([this] { noteCancelled(); });
    return ftp_progress::run(activity, shownName(name), std::move(call));
}
