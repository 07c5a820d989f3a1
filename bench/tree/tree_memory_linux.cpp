// Heap bytes per entry of the FTP window's folder tree (NodeTree, as AddTreeNodes fills it) beside
// a bare QTreeWidget holding the same texts, one item each: the floor for a tree of full paths.
// Each side runs several times in turn; prints the median and the spread.
//   tree-memory [ENTRIES] [RUNS]

#include "ftp/nodetree.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {

qint64 heapInUse()
{
    ::malloc_trim(0);
    return qint64(::mallinfo2().uordblks);
}

QString path(int i)
{
    return QStringLiteral("192.168.0.10/E/many/entry-%1.dat").arg(i, 6, 10, QLatin1Char('0'));
}

// Bytes per entry that building and holding the tree took.
double measure(int entries, const std::function<QWidget *(int)> &build)
{
    const qint64 before = heapInUse();
    QWidget *tree = build(entries);
    const qint64 after = heapInUse();
    delete tree;
    return double(after - before) / entries;
}

QWidget *nodeTree(int entries)
{
    auto *tree = new NodeTree(nullptr);
    tree->addTopLevel(QStringLiteral("192.168.0.10"), QStringLiteral("root"));
    QList<NodeTree::NewNode> nodes;
    nodes.reserve(entries);
    const QString leaf = QStringLiteral("leaf");
    for (int i = 0; i < entries; ++i)
        nodes.append({path(i), leaf, {}});
    tree->addChildren(QStringLiteral("192.168.0.10"), nodes);
    return tree;
}

QWidget *bareTree(int entries)
{
    auto *tree = new QTreeWidget;
    auto *root = new QTreeWidgetItem(tree, {QStringLiteral("192.168.0.10")});
    QList<QTreeWidgetItem *> items;
    items.reserve(entries);
    for (int i = 0; i < entries; ++i)
        items.append(new QTreeWidgetItem(QStringList {path(i)}));
    root->addChildren(items);
    return tree;
}

void report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-44s %8.0f B/entry  (spread %.0f-%.0f, n=%zu)\n", what, v[v.size() / 2],
                v.front(), v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int entries = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> node;
    std::vector<double> bare;
    for (int run = 0; run < runs; ++run) {
        node.push_back(measure(entries, nodeTree));
        bare.push_back(measure(entries, bareTree));
    }
    std::printf("%d entries, paths of %lld characters\n", entries,
                static_cast<long long>(path(0).size()));
    report("folder tree (node index, picture key)", node);
    report("bare QTreeWidget, text only", bare);
    return 0;
}
