/*
 * Checks a tree of items found by string key: adding children in batches, removing them, and the
 * width of column 0. Both tests build a tree without a parent widget, give it the top-level node
 * "s" and add nodes under it with addChildren, which returns the last node added, or null when it
 * adds none. Removing the children then has to undo what the batch did.
 */
#include "ftp/nodetree.h"

#include <QHeaderView>
#include <QTest>

class TestNodeTree : public QObject
{
    Q_OBJECT

private slots:
    void batchKeepsOrderAndSkipsTakenKeys()
    {
        NodeTree tree(nullptr);
        QCOMPARE(tree.addChildren(QStringLiteral("missing"), {{u"a"_qs, u"a"_qs, {}, {}}}),
                 nullptr);
        tree.addTopLevel(QStringLiteral("s"), QStringLiteral("s"), QString());
        tree.addChild(QStringLiteral("s"), QStringLiteral("s/b"), QStringLiteral("s/b"), QString());

        // s/b is already there and keeps its place, s/c and s/a follow in batch order, and the
        // second s/c is dropped, so the tag true from the first stays.
        QTreeWidgetItem *last = tree.addChildren(QStringLiteral("s"),
                                                 {{u"s/c"_qs, u"s/c"_qs, {}, true},
                                                  {u"s/b"_qs, u"s/b"_qs, {}, {}},
                                                  {u"s/a"_qs, u"s/a"_qs, {}, {}},
                                                  {u"s/c"_qs, u"s/c"_qs, {}, {}}});
        QCOMPARE(tree.childKeys(QStringLiteral("s")),
                 QStringList({u"s/b"_qs, u"s/c"_qs, u"s/a"_qs}));
        QCOMPARE(last, tree.node(QStringLiteral("s/a")));
        QCOMPARE(NodeTree::tag(tree.node(QStringLiteral("s/c"))).toBool(), true);
        QCOMPARE(tree.nodeCount(), 4);
        QCOMPARE(tree.addChildren(QStringLiteral("s"), {{u"s/a"_qs, u"s/a"_qs, {}, {}}}), nullptr);

        tree.removeChildren(QStringLiteral("s"));
        QCOMPARE(tree.nodeCount(), 1);
        QVERIFY(!tree.node(QStringLiteral("s/c")));
    }

    // Long paths scroll sideways: the column grows to the widest node and shrinks back.
    void columnFitsWidestNode()
    {
        NodeTree tree(nullptr);
        tree.resize(200, 300);
        tree.show();
        tree.addTopLevel(QStringLiteral("s"), QStringLiteral("s"), QString());
        const int narrow = tree.columnWidth(0);
        const QString longKey = QStringLiteral("s/") + QString(120, u'x');
        QList<NodeTree::NewNode> nodes;
        for (int i = 0; i < 500; ++i)
            nodes.append({QStringLiteral("s/%1").arg(i), QStringLiteral("s/%1").arg(i), {}, {}});
        // The wide node comes behind 500 short ones, so a width taken from the first rows alone
        // would miss it.
        nodes.append({longKey, longKey, {}, {}});
        tree.makeVisible(tree.addChildren(QStringLiteral("s"), nodes));
        QVERIFY(tree.columnWidth(0) >= tree.fontMetrics().horizontalAdvance(longKey));

        tree.removeChildren(QStringLiteral("s"));
        QCOMPARE(tree.columnWidth(0), narrow);
    }
};

QTEST_MAIN(TestNodeTree)
#include "tst_nodetree.moc"
