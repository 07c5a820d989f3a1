#include "nodetree.h"

#include "ftpclient/names.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kTagRole = Qt::UserRole + 2;
constexpr int kNodeType = QTreeWidgetItem::UserType;

// A node holds its text and its picture key; the picture itself comes from the tree's image list
// when it is drawn, so that a folder of many entries does not keep a picture for each. The text
// lives here rather than in the item's own data, which costs two allocations more per node.
class Node : public QTreeWidgetItem
{
public:
    Node(const QString &key, const QString &picture)
        : QTreeWidgetItem(kNodeType)
        , m_key(key)
        , m_picture(picture)
    {
    }

    const QString &key() const { return m_key; }
    const QString &picture() const { return m_picture; }
    // The text's estimated width, kept for the next fit (-1 until then): a text past ASCII is
    // laid out whole to get it.
    float width() const { return m_width; }
    void setWidth(float width) const { m_width = width; }
    void setPicture(const QString &picture)
    {
        m_picture = picture;
        emitDataChanged();
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            if (role == Qt::DisplayRole || role == Qt::EditRole)
                return m_key;
            if (role == Qt::DecorationRole) {
                if (const auto *tree = static_cast<const NodeTree *>(treeWidget()))
                    return tree->picture(m_picture);
                return {};
            }
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant &value) override
    {
        if (column == 0 && (role == Qt::DisplayRole || role == Qt::EditRole)) {
            m_key = value.toString();
            m_width = -1;
            emitDataChanged();
            return;
        }
        QTreeWidgetItem::setData(column, role, value);
    }

private:
    QString m_key;
    QString m_picture;
    mutable float m_width = -1;
};

const QString &textOf(const QTreeWidgetItem *item, QString &scratch)
{
    if (item->type() == kNodeType)
        return static_cast<const Node *>(item)->key();
    scratch = item->text(0);
    return scratch;
}

// Draws texts as shownText gives them; the item keeps the text as it is.
class ShownTextDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        return QStyledItemDelegate::displayText(NodeTree::shownText(value.toString()), locale);
    }
};

bool hasNextSibling(const QModelIndex &index)
{
    return index.sibling(index.row() + 1, 0).isValid();
}

} // namespace

NodeTree::NodeTree(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(ExtendedSelection);
    setUniformRowHeights(true);
    setIndentation(19);
    // Full paths grow long: scroll sideways rather than cut them. The column is fitted once per
    // change (fitColumn), not by the header's own mode, which measures again for every row.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::Interactive);
    setItemDelegate(new ShownTextDelegate(this));
}

QString NodeTree::shownText(const QString &text)
{
    return ftplib::names::shown(text);
}

void NodeTree::setImageList(QHash<QString, QIcon> pictures)
{
    m_pictures = std::move(pictures);
    viewport()->update();
}

QTreeWidgetItem *NodeTree::make(const QString &key, const QString &picture)
{
    auto *item = new Node(key, picture);
    m_nodes.insert(key, item);
    return item;
}

QTreeWidgetItem *NodeTree::addTopLevel(const QString &key, const QString &picture)
{
    if (m_nodes.contains(key))
        return nullptr;
    QTreeWidgetItem *item = make(key, picture);
    addTopLevelItem(item);
    fitColumn();
    return item;
}

QTreeWidgetItem *NodeTree::addChild(const QString &parentKey, const QString &key,
                                    const QString &picture)
{
    QTreeWidgetItem *parent = node(parentKey);
    if (!parent || m_nodes.contains(key))
        return nullptr;
    QTreeWidgetItem *item = make(key, picture);
    parent->addChild(item);
    fitColumn();
    return item;
}

QTreeWidgetItem *NodeTree::addChildren(const QString &parentKey, const QList<NewNode> &nodes)
{
    QTreeWidgetItem *parent = node(parentKey);
    if (!parent)
        return nullptr;
    QList<QTreeWidgetItem *> items;
    items.reserve(nodes.size());
    m_nodes.reserve(m_nodes.size() + nodes.size());
    for (const NewNode &n : nodes) {
        // One look-up for both the test and the insertion.
        QTreeWidgetItem *&slot = m_nodes[n.key];
        if (slot)
            continue;
        QTreeWidgetItem *item = slot = new Node(n.key, n.picture);
        if (n.tag.isValid())
            setTag(item, n.tag);
        items.append(item);
    }
    // One insertion, so that the view lays out and sizes its column once, not once per row.
    parent->addChildren(items);
    fitColumn();
    return items.isEmpty() ? nullptr : items.last();
}

void NodeTree::addNotice(const QString &parentKey, const QString &text)
{
    QTreeWidgetItem *parent = node(parentKey);
    if (!parent)
        return;
    auto *item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setFlags(Qt::ItemIsEnabled);
    parent->addChild(item);
    fitColumn();
}

bool NodeTree::isNotice(const QTreeWidgetItem *item)
{
    return !(item->flags() & Qt::ItemIsSelectable);
}

void NodeTree::forget(QTreeWidgetItem *item)
{
    // A notice is in no index; its text may equal a node's key.
    if (!isNotice(item))
        m_nodes.remove(key(item));
    for (int i = 0; i < item->childCount(); ++i)
        forget(item->child(i));
}

void NodeTree::removeNode(const QString &key)
{
    QTreeWidgetItem *item = node(key);
    if (!item)
        return;
    forget(item);
    delete item;
    fitColumn();
}

void NodeTree::removeChildren(const QString &key)
{
    QTreeWidgetItem *item = node(key);
    if (!item)
        return;
    // Taken out in one step: one by one, each removal makes the view update its rows.
    const QList<QTreeWidgetItem *> children = item->takeChildren();
    for (QTreeWidgetItem *child : children)
        forget(child);
    qDeleteAll(children);
    fitColumn();
}

QString NodeTree::key(const QTreeWidgetItem *item)
{
    QString scratch;
    return textOf(item, scratch);
}

QString NodeTree::pictureKey(const QTreeWidgetItem *item)
{
    return item->type() == kNodeType ? static_cast<const Node *>(item)->picture() : QString();
}

void NodeTree::setPictureKey(QTreeWidgetItem *item, const QString &picture)
{
    if (item->type() == kNodeType)
        static_cast<Node *>(item)->setPicture(picture);
}

QIcon NodeTree::picture(const QString &pictureKey) const
{
    return m_pictures.value(pictureKey);
}

QVariant NodeTree::tag(const QTreeWidgetItem *item)
{
    return item->data(0, kTagRole);
}

void NodeTree::setTag(QTreeWidgetItem *item, const QVariant &tag)
{
    item->setData(0, kTagRole, tag);
}

void NodeTree::makeVisible(QTreeWidgetItem *item)
{
    // By hand: the view opens ancestors itself only where the user may open them too.
    for (QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        p->setExpanded(true);
    fitColumn();
    scrollToItem(item);
}

QTreeWidgetItem *NodeTree::selectedNode() const
{
    // Of several, the one the user came to last.
    if (QTreeWidgetItem *current = currentItem(); current && current->isSelected())
        return current;
    const QList<QTreeWidgetItem *> selected = selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

QStringList NodeTree::childKeys(const QString &key) const
{
    QStringList keys;
    if (const QTreeWidgetItem *item = node(key)) {
        for (int i = 0; i < item->childCount(); ++i) {
            if (!isNotice(item->child(i)))
                keys.append(NodeTree::key(item->child(i)));
        }
    }
    return keys;
}

qreal NodeTree::estimatedWidth(const QString &text)
{
    if (m_advances.empty()) {
        const QFontMetricsF metrics(font());
        m_advances.resize(128);
        for (char16_t c = 0; c < 128; ++c)
            m_advances[c] = metrics.horizontalAdvance(QChar(c));
    }
    qreal width = 0;
    for (const QChar ch : text) {
        const char16_t c = ch.unicode();
        if (c >= 128)
            return QFontMetricsF(font()).horizontalAdvance(shownText(text));
        width += m_advances[c];
    }
    return width;
}

void NodeTree::fitColumn()
{
    // Qt's own fit lays out the text of up to a thousand rows. Adding up advances from a table
    // ranks every row shown for a fraction of that; only the widest few are measured by the
    // delegate, which adds the picture and margins. Kerning narrows a text rather than widens it,
    // so a row ranked below those is no wider than its estimate plus the most the delegate added.
    constexpr int kMeasured = 8;
    struct Candidate {
        qreal estimate;
        const QTreeWidgetItem *item;
        int depth;
    };
    std::vector<Candidate> widest;
    widest.reserve(kMeasured + 1);
    qsizetype rows = 0;
    QString scratch;
    const int step = indentation();
    const auto visit = [&](const auto &self, const QTreeWidgetItem *item, int depth) -> void {
        ++rows;
        qreal text;
        if (item->type() == kNodeType) {
            const auto *node = static_cast<const Node *>(item);
            if (node->width() < 0)
                node->setWidth(float(estimatedWidth(node->key())));
            text = node->width();
        } else {
            text = estimatedWidth(textOf(item, scratch));
        }
        const qreal estimate = depth * step + text;
        if (widest.size() < kMeasured || estimate > widest.back().estimate) {
            const auto at
                = std::upper_bound(widest.begin(), widest.end(), estimate,
                                   [](qreal e, const Candidate &c) { return e > c.estimate; });
            widest.insert(at, {estimate, item, depth});
            if (widest.size() > kMeasured)
                widest.pop_back();
        }
        if (item->childCount() > 0 && item->isExpanded()) {
            for (int i = 0; i < item->childCount(); ++i)
                self(self, item->child(i), depth + 1);
        }
    };
    for (int i = 0; i < topLevelItemCount(); ++i)
        visit(visit, topLevelItem(i), 0);

    QStyleOptionViewItem option;
    initViewItemOption(&option);
    int width = 0;
    qreal added = 0;
    for (const Candidate &c : widest) {
        const QModelIndex index = indexFromItem(c.item);
        const int w = c.depth * step + itemDelegateForIndex(index)->sizeHint(option, index).width();
        width = std::max(width, w);
        added = std::max(added, w - c.estimate);
    }
    // Only the rows left unmeasured need the margin; with none, it adds nothing but rounding.
    if (rows > qsizetype(widest.size()))
        width = std::max(width, int(std::ceil(widest.back().estimate + added)));
    header()->resizeSection(0, width);
}

void NodeTree::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_advances.clear();
        for (QTreeWidgetItem *item : std::as_const(m_nodes)) {
            if (item->type() == kNodeType)
                static_cast<const Node *>(item)->setWidth(-1);
        }
        fitColumn();
    }
    QTreeWidget::changeEvent(event);
}

void NodeTree::mouseDoubleClickEvent(QMouseEvent *event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void NodeTree::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Right:
    case Qt::Key_Left:
    case Qt::Key_Backspace:
        if ((event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            emit KeyDown(event->key());
            return;
        }
        break;
    default:
        break;
    }
    QTreeWidget::keyPressEvent(event);
}

void NodeTree::drawBranches(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    // Dotted lines: from each node left to its parent's line, and down past nodes whose
    // ancestors have later siblings. The top level has none (no lines at the root).
    if (!index.parent().isValid())
        return;
    const int step = indentation();
    const int midY = rect.top() + rect.height() / 2;
    int x = rect.right() + 1 - step + step / 2; // the middle of the node's own step

    painter->save();
    QPen pen(palette().color(QPalette::Dark));
    pen.setStyle(Qt::DotLine);
    painter->setPen(pen);
    painter->drawLine(x, rect.top(), x, hasNextSibling(index) ? rect.bottom() : midY);
    painter->drawLine(x, midY, rect.right(), midY);
    for (QModelIndex a = index.parent(); a.parent().isValid(); a = a.parent()) {
        x -= step;
        if (hasNextSibling(a))
            painter->drawLine(x, rect.top(), x, rect.bottom());
    }
    painter->restore();
}
