#pragma once

#include <QHash>
#include <QIcon>
#include <QTreeWidget>

#include <vector>

// A tree of nodes found by key, each drawn with the picture that its picture key names in the
// image list, joined by lines and without expand buttons: the owner opens and closes nodes by
// adding and removing children. A node's key is its text, held once. Keys are unique; node
// pointers die with their node, so callers that may lose a node meanwhile (a message box lets
// anything happen) look it up again by key.
//
// Texts may hold the escaped bytes of ftplib::names; they are drawn as ftplib::names::shown reads
// them (shownText), while the text itself keeps the bytes.
class NodeTree : public QTreeWidget
{
    Q_OBJECT

public:
    explicit NodeTree(QWidget *parent);

    void setImageList(QHash<QString, QIcon> pictures);

    // Null, with nothing added, when the key is taken or the parent is missing.
    QTreeWidgetItem *addTopLevel(const QString &key, const QString &picture);
    QTreeWidgetItem *addChild(const QString &parentKey, const QString &key, const QString &picture);
    struct NewNode {
        QString key;
        QString picture;
        QVariant tag;
    };
    // Adds the nodes under the parent in one step, in order, skipping keys already taken (also
    // within the list). Returns the last node added; null when none was.
    QTreeWidgetItem *addChildren(const QString &parentKey, const QList<NewNode> &nodes);
    // A line of text as the parent's last child that is no node: it has no key, cannot be
    // selected and goes with its parent's children.
    void addNotice(const QString &parentKey, const QString &text);
    static bool isNotice(const QTreeWidgetItem *item);

    // How a text is drawn: as ftplib::names::shown reads its escaped bytes.
    static QString shownText(const QString &text);

    QTreeWidgetItem *node(const QString &key) const { return m_nodes.value(key); }
    // Removes the node with everything under it.
    void removeNode(const QString &key);
    // Removes each child of the node, first to last, with everything under it.
    void removeChildren(const QString &key);

    static QString key(const QTreeWidgetItem *item);
    static QString pictureKey(const QTreeWidgetItem *item);
    void setPictureKey(QTreeWidgetItem *item, const QString &picture);
    // The image list's picture for a key.
    QIcon picture(const QString &pictureKey) const;
    // A value of the owner's, carried by the node.
    static QVariant tag(const QTreeWidgetItem *item);
    static void setTag(QTreeWidgetItem *item, const QVariant &tag);

    // Scrolls to the node and opens its ancestors, so that its parent shows open.
    void makeVisible(QTreeWidgetItem *item);

    QTreeWidgetItem *selectedNode() const;
    QStringList childKeys(const QString &key) const;
    int nodeCount() const { return int(m_nodes.size()); }

signals:
    // A double-click of the left button anywhere in the tree, on a node or beside them.
    void DblClick();
    // Enter, Right, Left or Backspace, without modifiers: the owner decides what they do, since
    // it opens and closes the nodes.
    void KeyDown(int key);

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void drawBranches(QPainter *painter, const QRect &rect,
                      const QModelIndex &index) const override;
    void changeEvent(QEvent *event) override;

private:
    void forget(QTreeWidgetItem *item);
    void fitColumn();
    // A text's width from the advances of its characters, or measured whole beyond ASCII.
    qreal estimatedWidth(const QString &text);
    QTreeWidgetItem *make(const QString &key, const QString &picture);

    QHash<QString, QIcon> m_pictures;
    QHash<QString, QTreeWidgetItem *> m_nodes;
    std::vector<qreal> m_advances; // of the characters below 128 in the tree's font
};
