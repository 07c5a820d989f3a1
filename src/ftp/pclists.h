#pragma once

#include <QComboBox>
#include <QListView>
#include <QTreeWidget>

#include <functional>

// The PC side of the FTP window: a drive list, a folder list and a file list, chained by their
// owner through the Change signals. Paths are given as the file system writes them: with
// backslashes on Windows, where a drive root ends in one (C:\).

// The drives of the PC. On Windows its drive letters; elsewhere there are no drives, so the list
// holds the root "/" and the mounted volumes of real devices, each named by its mount point.
class DriveListBox : public QComboBox
{
    Q_OBJECT

public:
    explicit DriveListBox(QWidget *parent);

    // "c:" on Windows, a mount point elsewhere.
    QString drive() const;
    // Picks the drive of that name (on Windows by its letter); Change follows when the pick
    // moves. False when there is no such drive.
    bool setDrive(const QString &drive);
    // The drive to fall back on when one is not ready: "c:" on Windows, the root "/" elsewhere.
    static QString fallbackDrive();

    // The drive of a folder: its letter on Windows, the mount point that holds it elsewhere.
    static QString driveOf(const QString &folder);

    // Replaces the system's list of drives (the real list when empty).
    static void setDrivesForTesting(std::function<QStringList()> drives);

signals:
    void Change();

protected:
    // Drives come and go: the list is read again each time it opens.
    void showPopup() override;

private:
    void fill();
    void picked(int index);

    int m_current = -1;
};

// The folders of one path: the path's ancestors from its root down, each open and indented one
// step more, then the folders inside it (links to folders too). Opening one (double-click or Enter)
// makes it the path. Empty until the first Refresh.
class DirListBox : public QTreeWidget
{
    Q_OBJECT

public:
    explicit DirListBox(QWidget *parent);

    QString path() const;
    // False, with nothing changed, when the folder does not exist or cannot be read. Change
    // follows when the path moves.
    bool setPath(const QString &path);
    void Refresh();
    // The files found by the last read of the folder, for the file list to show without reading
    // it again (a folder may hold tens of thousands); empty once taken.
    QStringList takeFiles();

    // The folder shown in row `row` (ancestors first), for tests and keyboard users alike.
    QString folderAt(int row) const;
    void open(int row);
    // The folder that holds the path, as Backspace goes.
    void openParent();

signals:
    void Change();

protected:
    // Indenting is all the classic list shows of the nesting: no lines, no buttons.
    void drawBranches(QPainter *, const QRect &, const QModelIndex &) const override {}
    // Right opens the folder, Left goes to the folder above it, Backspace to the one above the
    // path; Enter opens as the double-click does.
    void keyPressEvent(QKeyEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QString m_path; // absolute, with "/"
    QStringList m_files; // of the last Refresh, until taken
    // The style's folder pictures, looked up once: a theme look-up goes to the disk.
    QIcon m_openIcon;
    QIcon m_closedIcon;
};

// The regular files of one folder, every one of them (hidden ones too), sorted by name. A name
// that is not UTF-8 shows a replacement character for each bad byte; fileName() gives it whole.
// The rows come from a model over the names rather than an item each: a folder may hold tens of
// thousands. Empty until the first Refresh or setPath.
class FileListBox : public QListView
{
    Q_OBJECT

public:
    explicit FileListBox(QWidget *parent);

    QString path() const;
    // Shows another folder, given the files a read of it found; the selection goes.
    void setPath(const QString &path, QStringList files);
    // The selected file's name without folder; empty when none is selected, the first of them
    // when several are.
    QString fileName() const;
    // Every selected file's name, in the list's order.
    QStringList fileNames() const;
    // Selects the file of that name, when listed.
    bool setFileName(const QString &name);
    // Reads the folder again, keeping the selection where the file is still there.
    void Refresh();
    // The same, given the files a read of the folder just found.
    void Refresh(QStringList files);

    int count() const { return int(m_names.size()); }
    // Every file's name, row by row, as the file system spells them.
    const QStringList &names() const { return m_names; }
    // The text a row shows.
    QString text(int row) const;
    int currentRow() const;
    void setCurrentRow(int row);

private:
    class Model;

    Model *m_model;
    QString m_path; // absolute, with "/"
    QStringList m_names; // row by row, as the file system spells them
};
