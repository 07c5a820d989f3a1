/*
 * Fills and drives the three PC lists: drives, the folders of one path, and that path's files. A
 * pick ends in picked or DirListBox::setPath, which store the new state first and then emit Change
 * for the owner to pass on. DirListBox::Refresh reads the folder once for two lists: it shows the
 * folders and keeps the files until takeFiles hands them over. Rows show a readable form of a
 * name, while the exact spelling stays in the row's data or in m_names and is what goes back to
 * the file system.
 */
#include "pclists.h"

#include "ftp/pcfiles.h"
#include "ftp/pcnames.h"

#include <QAbstractListModel>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <utility>

using pcnames::shown;
using pcnames::sortByName;

namespace {

// Marks the rows of the path and its ancestors.
constexpr int kOpenRole = Qt::UserRole + 1;

std::function<QStringList()> &drivesForTesting()
{
    static std::function<QStringList()> f;
    return f;
}

// The path and each folder above it, the root first: from the text alone, so that a name the
// system cannot spell in a QString still has its ancestors.
QStringList withAncestors(const QString &path)
{
    // "/home/user" gives "/", "/home", "/home/user". An empty parent or a bare "c:" gets its slash
    // back, so a root comes out as its own parent, and that ends the loop.
    QStringList out;
    for (QString p = path;;) {
        out.prepend(p);
        const qsizetype slash = p.lastIndexOf(u'/');
        if (slash < 0)
            break;
        QString up = p.left(slash);
        if (up.isEmpty() || up.endsWith(u':'))
            up += u'/';
        if (up == p)
            break;
        p = up;
    }
    return out;
}

// Empty for a root, which tells DirListBox::Refresh to show the path itself.
QString lastName(const QString &path)
{
    return path.endsWith(u'/') ? QString() : path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace

// --- Drive list ------------------------------------------------------------------------------

DriveListBox::DriveListBox(QWidget *parent)
    : QComboBox(parent)
{
    // fill lists the current folder's drive in any case, so findData has a row to find. Only
    // activated is connected, and that comes from the user's picks alone: setting the index here
    // raises no Change.
    fill();
    m_current = findData(driveOf(pcfiles::currentFolder()));
    setCurrentIndex(m_current);
    connect(this, &QComboBox::activated, this, &DriveListBox::picked);
}

QString DriveListBox::drive() const
{
    return currentData().toString();
}

bool DriveListBox::setDrive(const QString &drive)
{
    int index = -1;
    for (int i = 0; i < count() && index < 0; ++i) {
        if (pcfiles::sameDrive(itemData(i).toString(), drive))
            index = i;
    }
    if (index < 0)
        return false;
    // This does not emit activated, so picked is called by hand; it stays silent when the row is
    // already m_current.
    setCurrentIndex(index);
    picked(index);
    return true;
}

QString DriveListBox::fallbackDrive()
{
    return pcfiles::fallbackDrive();
}

QString DriveListBox::driveOf(const QString &folder)
{
    return pcfiles::driveOf(folder);
}

void DriveListBox::setDrivesForTesting(std::function<QStringList()> drives)
{
    drivesForTesting() = std::move(drives);
}

void DriveListBox::showPopup()
{
    // Kept by name because fill clears the rows and a drive added or gone shifts the indexes.
    // m_current moves along with them, or picking the same drive again could count as a change. If
    // the drive is gone both become -1, and whatever is picked next counts as a move.
    const QString shown = drive();
    fill();
    m_current = findData(shown);
    setCurrentIndex(m_current);
    QComboBox::showPopup();
}

void DriveListBox::fill()
{
    QStringList drives = drivesForTesting() ? drivesForTesting()() : pcfiles::drives();
    const QString current = driveOf(pcfiles::currentFolder());
    if (!drives.contains(current))
        drives.append(current);
    clear();
    for (const QString &d : drives)
        addItem(pcfiles::driveCaption(d), d);
}

void DriveListBox::picked(int index)
{
    if (index == m_current)
        return;
    // Stored before Change goes out, because a slot may call setDrive and come back here.
    m_current = index;
    emit Change();
}

// --- Folder list -----------------------------------------------------------------------------

DirListBox::DirListBox(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setIndentation(10);
    setUniformRowHeights(true);
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    // The path is copied out of the row before setPath runs, since its Refresh deletes all the
    // rows, this one included.
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { setPath(item->data(0, Qt::UserRole).toString()); });
    m_path = pcfiles::absoluteFolder(pcfiles::currentFolder());
}

QString DirListBox::path() const
{
    return QDir::toNativeSeparators(m_path);
}

bool DirListBox::setPath(const QString &path)
{
    const QString folder = pcfiles::absoluteFolder(path);
    if (!pcfiles::isListable(folder))
        return false;
    // Compared before m_path is overwritten. Refresh then runs before Change, so that a slot finds
    // the new files waiting in takeFiles.
    const bool moved = folder != m_path;
    m_path = folder;
    Refresh();
    if (moved)
        emit Change();
    return true;
}

void DirListBox::Refresh()
{
    clear();
    if (m_openIcon.isNull()) {
        m_openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
        m_closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    }
    const QIcon &open = m_openIcon;
    const QIcon &closed = m_closedIcon;
    QTreeWidgetItem *parent = nullptr;
    // Each ancestor becomes the only child of the one before it, so parent ends as the row of
    // m_path itself, under which its folders then go.
    for (const QString &a : withAncestors(m_path)) {
        const QString name = lastName(a);
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(a).toLower() : shown(name));
        item->setIcon(0, open);
        item->setData(0, Qt::UserRole, a);
        item->setData(0, kOpenRole, true);
        parent = item;
    }
    pcfiles::Folder folder;
    pcfiles::read(m_path, folder);
    m_files = std::move(folder.files);
    sortByName(folder.folders);
    // A root already ends in a slash: "/" and "etc" make "/etc", not "//etc".
    const QString prefix = m_path.endsWith(u'/') ? m_path : m_path + u'/';
    for (const QString &name : std::as_const(folder.folders)) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, shown(name));
        item->setIcon(0, closed);
        item->setData(0, Qt::UserRole, prefix + name);
    }
    // Last, because only rows that exist by now are expanded; the user cannot expand any by hand.
    expandAll();
    setCurrentItem(parent);
}

QStringList DirListBox::takeFiles()
{
    return std::exchange(m_files, {});
}

QString DirListBox::folderAt(int row) const
{
    // The iterator goes depth first, parents before children. With one open chain and everything
    // expanded, that is the order of the rows on screen. A row past the end gives an empty string,
    // which open ignores.
    QTreeWidgetItemIterator it(const_cast<DirListBox *>(this));
    for (int i = 0; *it && i < row; ++i)
        ++it;
    return *it ? QDir::toNativeSeparators((*it)->data(0, Qt::UserRole).toString()) : QString();
}

void DirListBox::open(int row)
{
    const QString folder = folderAt(row);
    if (!folder.isEmpty())
        setPath(folder);
}

void DirListBox::openParent()
{
    // The path's row is the deepest of the open ones, the current row after each Refresh.
    QTreeWidgetItem *item = topLevelItem(0);
    // Follows the open chain down: an open row's first child is either the next open row or a
    // plain folder inside the path, which has no kOpenRole and stops the walk. At a root there is
    // no parent, and nothing happens.
    while (item && item->childCount() > 0 && item->child(0)->data(0, kOpenRole).toBool())
        item = item->child(0);
    if (item && item->parent())
        setPath(item->parent()->data(0, Qt::UserRole).toString());
}

void DirListBox::changeEvent(QEvent *event)
{
    // The rows shown keep theirs until the next Refresh.
    if (event->type() == QEvent::StyleChange)
        m_openIcon = m_closedIcon = QIcon();
    QTreeWidget::changeEvent(event);
}

void DirListBox::keyPressEvent(QKeyEvent *event)
{
    QTreeWidgetItem *item = currentItem();
    // Keys from the number pad carry KeypadModifier and count as plain ones; with any other
    // modifier the key is left to the tree.
    if (!item || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
        // A successful setPath deletes item, so nothing below may use it.
        setPath(item->data(0, Qt::UserRole).toString());
        break;
    case Qt::Key_Left:
        // An open folder closes into the one above it; a closed one hands the row up.
        if (!item->parent())
            break;
        if (item->data(0, kOpenRole).toBool())
            setPath(item->parent()->data(0, Qt::UserRole).toString());
        else
            setCurrentItem(item->parent());
        break;
    case Qt::Key_Backspace:
        openParent();
        break;
    default:
        QTreeWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

// --- File list -------------------------------------------------------------------------------

class FileListBox::Model : public QAbstractListModel
{
public:
    Model(const QStringList &names, QObject *parent)
        : QAbstractListModel(parent)
        , m_names(names)
    {
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(m_names.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_names.size())
            return {};
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return shown(m_names[index.row()]);
        return {};
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

    // The reset calls are protected in the base class. The owner changes the names itself and has
    // to do so between these two.
    void beginReset() { beginResetModel(); }
    void endReset() { endResetModel(); }

private:
    // The list box's own m_names, not a copy: a change to it shows here at once, so it must not
    // change outside a reset.
    const QStringList &m_names;
};

// The model is made before m_names is constructed, as the members' order has it. That works
// because the Model constructor only binds the reference and reads nothing through it.
FileListBox::FileListBox(QWidget *parent)
    : QListView(parent)
    , m_model(new Model(m_names, this))
{
    setModel(m_model);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    m_path = pcfiles::absoluteFolder(pcfiles::currentFolder());
}

QString FileListBox::path() const
{
    return QDir::toNativeSeparators(m_path);
}

void FileListBox::setPath(const QString &path, QStringList files)
{
    m_path = pcfiles::absoluteFolder(path);
    // Without this, Refresh would select files in the new folder that happen to share a name with
    // those selected in the old one.
    clearSelection();
    Refresh(std::move(files));
}

QString FileListBox::text(int row) const
{
    return m_model->index(row).data().toString();
}

int FileListBox::currentRow() const
{
    return currentIndex().row();
}

void FileListBox::setCurrentRow(int row)
{
    // A row outside the list gives an invalid index, which leaves no current row.
    setCurrentIndex(m_model->index(row));
}

QString FileListBox::fileName() const
{
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : m_names.value(selected.first().row());
}

QStringList FileListBox::fileNames() const
{
    QList<int> rows;
    for (const QModelIndex &index : selectionModel()->selectedIndexes())
        rows.append(index.row());
    // The selection model gives its indexes in no promised order; sorting the rows gives the
    // list's order.
    std::sort(rows.begin(), rows.end());
    QStringList names;
    names.reserve(rows.size());
    for (const int row : std::as_const(rows))
        names.append(m_names.value(row));
    return names;
}

bool FileListBox::setFileName(const QString &name)
{
    const qsizetype index = m_names.indexOf(name);
    if (index < 0)
        return false;
    setCurrentRow(int(index));
    return true;
}

void FileListBox::Refresh()
{
    pcfiles::Folder folder;
    pcfiles::read(m_path, folder);
    Refresh(std::move(folder.files));
}

void FileListBox::Refresh(QStringList files)
{
    // Taken by name before the reset, which drops both the selection and the current row and after
    // which the rows may stand for other files.
    const QString current = currentRow() >= 0 ? m_names.value(currentRow()) : QString();
    const QStringList selected = fileNames();
    m_model->beginReset();
    m_names = std::move(files);
    sortByName(m_names);
    m_model->endReset();
    // Must come before the select below: making a row current replaces the selection with that
    // row, while Select only adds to it.
    if (!current.isEmpty() && selected.contains(current))
        setFileName(current);
    if (selected.isEmpty())
        return;
    QItemSelection rows;
    for (const QString &name : selected) {
        // Files that are gone are passed over.
        if (const qsizetype i = m_names.indexOf(name); i >= 0)
            rows.select(m_model->index(int(i)), m_model->index(int(i)));
    }
    selectionModel()->select(rows, QItemSelectionModel::Select);
}
