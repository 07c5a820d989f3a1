#include "pclists.h"

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidgetItemIterator>

namespace {

std::function<QStringList()> &drivesForTesting()
{
    static std::function<QStringList()> f;
    return f;
}

// Absolute, cleaned, with "/"; a bare drive ("c:") means its root.
QString absoluteFolder(const QString &path)
{
    QString p = QDir::fromNativeSeparators(path);
#ifdef Q_OS_WIN
    if (p.size() == 2 && p[1] == u':')
        p += u'/';
#endif
    return QDir::cleanPath(QFileInfo(p).absoluteFilePath());
}

bool isListable(const QString &folder)
{
    const QFileInfo info(folder);
    return info.isDir() && QDir(folder).isReadable();
}

QStringList systemDrives()
{
    QStringList drives;
#ifdef Q_OS_WIN
    for (const QFileInfo &d : QDir::drives())
        drives.append(d.path().left(2).toLower());
#else
    drives.append(QStringLiteral("/"));
    for (const QStorageInfo &v : QStorageInfo::mountedVolumes()) {
        // Volumes of real devices only: not the dozens of kernel and memory file systems.
        if (v.isValid() && v.device().startsWith("/dev/") && !drives.contains(v.rootPath()))
            drives.append(v.rootPath());
    }
#endif
    return drives;
}

QString driveCaption(const QString &drive)
{
#ifdef Q_OS_WIN
    const QString label = QStorageInfo(drive + u'/').name();
    return label.isEmpty() ? drive : drive + QStringLiteral(" [") + label + u']';
#else
    return drive;
#endif
}

} // namespace

// --- Drive list ------------------------------------------------------------------------------

DriveListBox::DriveListBox(QWidget *parent)
    : QComboBox(parent)
{
    fill();
    m_current = findData(driveOf(QDir::currentPath()));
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
#ifdef Q_OS_WIN
        // By letter, as "c:", "C:\" and "c: [SYSTEM]" all name the same drive.
        if (itemData(i).toString().left(1).compare(drive.left(1), Qt::CaseInsensitive) == 0)
            index = i;
#else
        if (itemData(i).toString() == drive)
            index = i;
#endif
    }
    if (index < 0)
        return false;
    setCurrentIndex(index);
    picked(index);
    return true;
}

QString DriveListBox::fallbackDrive()
{
#ifdef Q_OS_WIN
    return QStringLiteral("c:");
#else
    return QStringLiteral("/");
#endif
}

QString DriveListBox::driveOf(const QString &folder)
{
#ifdef Q_OS_WIN
    const QString p = QDir::fromNativeSeparators(folder);
    if (p.size() >= 2 && p[1] == u':')
        return p.left(2).toLower();
    return QStorageInfo(p).rootPath();
#else
    return QStorageInfo(folder).rootPath();
#endif
}

void DriveListBox::setDrivesForTesting(std::function<QStringList()> drives)
{
    drivesForTesting() = std::move(drives);
}

void DriveListBox::showPopup()
{
    const QString shown = drive();
    fill();
    m_current = findData(shown);
    setCurrentIndex(m_current);
    QComboBox::showPopup();
}

void DriveListBox::fill()
{
    QStringList drives = drivesForTesting() ? drivesForTesting()() : systemDrives();
    const QString current = driveOf(QDir::currentPath());
    if (!drives.contains(current))
        drives.append(current);
    clear();
    for (const QString &d : drives)
        addItem(driveCaption(d), d);
}

void DriveListBox::picked(int index)
{
    if (index == m_current)
        return;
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
    connect(this, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem *item) { setPath(item->data(0, Qt::UserRole).toString()); });
    m_path = absoluteFolder(QDir::currentPath());
    Refresh();
}

QString DirListBox::path() const
{
    return QDir::toNativeSeparators(m_path);
}

bool DirListBox::setPath(const QString &path)
{
    const QString folder = absoluteFolder(path);
    if (!isListable(folder))
        return false;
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
    QStringList ancestors;
    for (QDir d(m_path);;) {
        ancestors.prepend(d.absolutePath());
        if (d.isRoot() || !d.cdUp())
            break;
    }

    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
    QTreeWidgetItem *parent = nullptr;
    for (const QString &a : ancestors) {
        const QString name = QFileInfo(a).fileName();
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
        item->setText(0, name.isEmpty() ? QDir::toNativeSeparators(a).toLower() : name);
        item->setIcon(0, open);
        item->setData(0, Qt::UserRole, a);
        parent = item;
    }
    const QFileInfoList subfolders = QDir(m_path).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot
                                                                    | QDir::Hidden | QDir::System,
                                                                QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &f : subfolders) {
        auto *item = new QTreeWidgetItem(parent);
        item->setText(0, f.fileName());
        item->setIcon(0, closed);
        item->setData(0, Qt::UserRole, f.absoluteFilePath());
    }
    expandAll();
    setCurrentItem(parent);
}

QString DirListBox::folderAt(int row) const
{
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

// --- File list -------------------------------------------------------------------------------

FileListBox::FileListBox(QWidget *parent)
    : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    m_path = absoluteFolder(QDir::currentPath());
    Refresh();
}

QString FileListBox::path() const
{
    return QDir::toNativeSeparators(m_path);
}

bool FileListBox::setPath(const QString &path)
{
    const QString folder = absoluteFolder(path);
    if (!isListable(folder))
        return false;
    m_path = folder;
    clearSelection();
    Refresh();
    return true;
}

QString FileListBox::fileName() const
{
    const QList<QListWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

bool FileListBox::setFileName(const QString &name)
{
    const QList<QListWidgetItem *> found = findItems(name, Qt::MatchExactly);
    if (found.isEmpty())
        return false;
    setCurrentItem(found.first());
    return true;
}

void FileListBox::Refresh()
{
    const QString selected = fileName();
    clear();
    const QStringList files = QDir(m_path).entryList(QDir::Files | QDir::Hidden | QDir::System,
                                                     QDir::Name | QDir::IgnoreCase);
    addItems(files);
    if (!selected.isEmpty())
        setFileName(selected);
}
