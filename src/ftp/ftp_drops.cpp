// Drags: PC files and folders onto a console folder upload, console nodes onto the PC lists
// download, files from the desktop upload; and the watcher that keeps the PC lists fresh.

#include "xbox_ftp.h"

#include "ftp/nodetree.h"
#include "ftp/pclists.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <utility>

namespace {

// Hands a control's viewport events to the window; true when they were taken.
class ViewportFilter : public QObject
{
public:
    ViewportFilter(QObject *parent, std::function<bool(QEvent *)> take)
        : QObject(parent)
        , m_take(std::move(take))
    {
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override { return m_take(event); }

private:
    std::function<bool(QEvent *)> m_take;
};

// Local paths only: a remote URL is no file to read.
QStringList localPaths(const QMimeData *data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl &url : data->urls()) {
        if (!url.isLocalFile() || !url.host().isEmpty())
            return {};
        paths.append(QFileInfo(url.toLocalFile()).absoluteFilePath());
    }
    return paths;
}

} // namespace

void xbox_ftp::setUpDrops()
{
    for (QAbstractItemView *control :
         {static_cast<QAbstractItemView *>(TreeView1), static_cast<QAbstractItemView *>(Dir1),
          static_cast<QAbstractItemView *>(File1)}) {
        control->setAcceptDrops(true);
        control->viewport()->setAcceptDrops(true);
        auto *filter = new ViewportFilter(
            control, [this, control](QEvent *e) { return viewportEvent(control, e); });
        control->viewport()->installEventFilter(filter);
        m_viewportFilters.append(filter);
    }
    setUpWatcher();
}

// The views go after this window's own part of its destruction, and their last events must
// not reach a window that is no longer one.
void xbox_ftp::tearDownDrops()
{
    for (const QPointer<QObject> &filter : std::exchange(m_viewportFilters, {}))
        delete filter.data();
}

bool xbox_ftp::viewportEvent(QWidget *control, QEvent *e)
{
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
        auto *m = static_cast<QMouseEvent *>(e);
        m_pressIn = m->button() == Qt::LeftButton ? control : nullptr;
        m_pressAt = m->position().toPoint();
        return false;
    }
    case QEvent::MouseMove:
        return dragFrom(control, static_cast<QMouseEvent *>(e));
    case QEvent::DragEnter:
    case QEvent::DragMove:
        return dragOver(control, static_cast<QDropEvent *>(e), e->type() == QEvent::DragEnter);
    case QEvent::DragLeave:
        markDropTarget(nullptr);
        return true;
    case QEvent::Drop:
        return dropped(control, static_cast<QDropEvent *>(e));
    default:
        return false;
    }
}

bool xbox_ftp::dragFrom(QWidget *control, QMouseEvent *m)
{
    if (m_pressIn != control || !(m->buttons() & Qt::LeftButton)
        || (m->position().toPoint() - m_pressAt).manhattanLength()
            < QApplication::startDragDistance())
        return false;
    m_pressIn = nullptr;
    QMimeData *mime = dragData(control);
    if (!mime)
        return false;
    auto *drag = new QDrag(control);
    drag->setMimeData(mime);
    drag->exec(Qt::CopyAction);
    return true;
}

QMimeData *xbox_ftp::dragData(QWidget *control) const
{
    if (control == TreeView1) {
        QStringList keys;
        for (const QTreeWidgetItem *n : selectedNodes())
            keys.append(NodeTree::key(n));
        if (keys.isEmpty())
            return nullptr;
        auto *mime = new QMimeData;
        mime->setData(kNodesMime, keys.join(u'\n').toUtf8());
        return mime;
    }
    QList<QUrl> urls;
    if (control == File1) {
        for (const QString &name : File1->fileNames())
            urls.append(QUrl::fromLocalFile(File1->path() + u'/' + name));
    } else if (const QTreeWidgetItem *row = Dir1->itemAt(m_pressAt)) {
        urls.append(QUrl::fromLocalFile(row->data(0, Qt::UserRole).toString()));
    }
    if (urls.isEmpty())
        return nullptr;
    auto *mime = new QMimeData;
    mime->setUrls(urls);
    return mime;
}

bool xbox_ftp::dragOver(QWidget *control, QDropEvent *d, bool entering)
{
    const bool can = canDrop(control, d->mimeData(), d->position().toPoint());
    if (control == TreeView1)
        markDropTarget(can ? dropNode(d->position().toPoint()) : nullptr);
    // Refused: the pointer shows that nothing would happen here.
    if (can)
        d->acceptProposedAction();
    else
        d->ignore();
    // A move that leaves an enter taken still counts as a refusal.
    if (entering)
        d->accept();
    return true;
}

bool xbox_ftp::dropped(QWidget *control, QDropEvent *d)
{
    markDropTarget(nullptr);
    // Queued: the drag's own loop is still running in the source.
    if (!canDrop(control, d->mimeData(), d->position().toPoint())) {
        d->ignore();
        return true;
    }
    d->acceptProposedAction();
    dropOn(control, d->mimeData(), d->position().toPoint());
    return true;
}

void xbox_ftp::setUpWatcher()
{
    m_watcher = new QFileSystemWatcher(this);
    m_watchTimer = new QTimer(this);
    m_watchTimer->setSingleShot(true);
    m_watchTimer->setInterval(kWatchSettleMs);
    connect(m_watchTimer, &QTimer::timeout, this, &xbox_ftp::watchTimer_Timer);
    // Once per burst: a timer already waiting is not started again.
    connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        if (!m_watchTimer->isActive())
            m_watchTimer->start();
    });
    connect(Dir1, &DirListBox::Change, this, &xbox_ftp::watchPcFolder);
    watchPcFolder();
}

void xbox_ftp::watchPcFolder()
{
    if (!m_watcher->directories().isEmpty())
        m_watcher->removePaths(m_watcher->directories());
    m_watcher->addPath(Dir1->path());
}

void xbox_ftp::watchTimer_Timer()
{
    // A copy running now lists its folder again at its end.
    if (m_commandDepth > 0)
        return;
    ++PcWatchRefreshes;
    refreshPcLists();
}

QTreeWidgetItem *xbox_ftp::dropNode(QPoint at) const
{
    return TreeView1->itemAt(at);
}

void xbox_ftp::markDropTarget(QTreeWidgetItem *item)
{
    if (m_dropTarget == item)
        return;
    // The pointer may lose its node to a refresh meanwhile: found again by key.
    if (m_dropTarget) {
        for (QTreeWidgetItemIterator it(TreeView1); *it; ++it) {
            if (*it == m_dropTarget)
                (*it)->setBackground(0, QBrush());
        }
    }
    m_dropTarget = item;
    if (item)
        item->setBackground(0, TreeView1->palette().highlight());
}

bool xbox_ftp::canDrop(QWidget *control, const QMimeData *mime, QPoint at) const
{
    if (!ftpConnected() || m_commandDepth > 0 || !mime)
        return false;
    if (control == TreeView1) {
        const QTreeWidgetItem *item = dropNode(at);
        // A notice line under a folder is no folder to drop into.
        return item && !NodeTree::isNotice(item) && NodeTree::pictureKey(item) != kLeaf
            && !localPaths(mime).isEmpty();
    }
    if (!mime->hasFormat(kNodesMime))
        return false;
    if (control == Dir1)
        return Dir1->itemAt(at) != nullptr;
    return control == File1;
}

bool xbox_ftp::dropOn(QWidget *control, const QMimeData *mime, QPoint at)
{
    if (!canDrop(control, mime, at))
        return false;
    if (control == TreeView1) {
        const QStringList paths = localPaths(mime);
        const QString key = NodeTree::key(dropNode(at));
        QTimer::singleShot(0, this, [this, paths, key] {
            if (TreeView1->node(key))
                uploadPaths(paths, key);
        });
        return true;
    }
    const QString folder
        = control == Dir1 ? Dir1->itemAt(at)->data(0, Qt::UserRole).toString() : File1->path();
    const QStringList keys = QString::fromUtf8(mime->data(kNodesMime)).split(u'\n');
    QTimer::singleShot(0, this, [this, keys, folder] {
        QList<QTreeWidgetItem *> nodes;
        for (const QString &key : keys) {
            if (QTreeWidgetItem *n = TreeView1->node(key); n && NodeTree::pictureKey(n) != kRoot)
                nodes.append(n);
        }
        if (!nodes.isEmpty())
            downloadNodes(nodes, folder);
    });
    return true;
}
