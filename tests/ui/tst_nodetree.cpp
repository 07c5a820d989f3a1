/*
 * Checks a tree widget whose nodes are found by string keys: adding and removing them in batches,
 * notice lines that are not nodes, the text drawn for undecodable bytes, and the fit of the column
 * width. Every test builds its own tree without a parent widget, so nothing carries over between
 * tests. Except for the escaped text, the tests first add a top-level node "s", because children
 * go under a key that is already there. A key is also the text of its row, so long keys make wide
 * columns. The width tests add nodes, make one visible and only then read the column width.
 */
#include "ftp/nodetree.h"

#include <QHeaderView>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QTest>

class TestNodeTree : public QObject
{
    Q_OBJECT

private slots:
    void batchKeepsOrderAndSkipsTakenKeys()
    {
        NodeTree tree(nullptr);
        // An unknown parent gives null and adds nothing; the count of 4 further down would show a
        // stray node.
        QCOMPARE(tree.addChildren(QStringLiteral("missing"), {{u"a"_qs, {}, {}}}), nullptr);
        tree.addTopLevel(QStringLiteral("s"), QString());
        tree.addChild(QStringLiteral("s"), QStringLiteral("s/b"), QString());

        // Of the four entries two are refused: s/b is there from before, and the second s/c
        // repeats the first. The rest go behind s/b in the order given, not sorted. The result is
        // the last node really added, s/a, not the last entry listed.
        QTreeWidgetItem *last = tree.addChildren(
            QStringLiteral("s"),
            {{u"s/c"_qs, {}, true}, {u"s/b"_qs, {}, {}}, {u"s/a"_qs, {}, {}}, {u"s/c"_qs, {}, {}}});
        QCOMPARE(tree.childKeys(QStringLiteral("s")),
                 QStringList({u"s/b"_qs, u"s/c"_qs, u"s/a"_qs}));
        QCOMPARE(last, tree.node(QStringLiteral("s/a")));
        // The first s/c keeps its tag; the repeated entry, which has none, must not overwrite it.
        QCOMPARE(NodeTree::tag(tree.node(QStringLiteral("s/c"))).toBool(), true);
        QCOMPARE(tree.nodeCount(), 4);
        // When every key is taken nothing is added, and the result is null as for a missing
        // parent.
        QCOMPARE(tree.addChildren(QStringLiteral("s"), {{u"s/a"_qs, {}, {}}}), nullptr);

        tree.removeChildren(QStringLiteral("s"));
        QCOMPARE(tree.nodeCount(), 1);
        // Removing the children must also free their keys, or a lookup would return a deleted
        // item.
        QVERIFY(!tree.node(QStringLiteral("s/c")));
    }

    // A notice is a line under the parent, not a node: never selected, found or counted, and its
    // text (which may equal a key) takes no node with it when it goes.
    void noticeIsNoNode()
    {
        NodeTree tree(nullptr);
        tree.addTopLevel(QStringLiteral("s"), QString());
        tree.addChildren(QStringLiteral("s"), {{u"s/a"_qs, {}, {}}});
        tree.addNotice(QStringLiteral("s"), QStringLiteral("s/a"));
        // Child 0 is s/a, so the notice added after it is child 1.
        QTreeWidgetItem *notice = tree.node(QStringLiteral("s"))->child(1);
        QVERIFY(NodeTree::isNotice(notice));
        QVERIFY(!NodeTree::isNotice(tree.node(QStringLiteral("s/a"))));
        QCOMPARE(tree.childKeys(QStringLiteral("s")), QStringList {u"s/a"_qs});
        QCOMPARE(tree.nodeCount(), 2);
        // Made current directly, past any selection rule, and still not reported as a selected
        // node.
        tree.setCurrentItem(notice);
        QCOMPARE(tree.selectedNode(), nullptr);

        // The hard case: the notice's text equals the key of its own parent. Clearing it away must
        // leave s/a registered, so the count stays at 2.
        tree.addNotice(QStringLiteral("s/a"), QStringLiteral("s/a"));
        tree.removeChildren(QStringLiteral("s/a"));
        QCOMPARE(tree.node(QStringLiteral("s/a"))->childCount(), 0);
        QCOMPARE(tree.nodeCount(), 2);
        tree.removeChildren(QStringLiteral("s"));
        QCOMPARE(tree.node(QStringLiteral("s"))->childCount(), 0);
        QCOMPARE(tree.nodeCount(), 1);
    }

    // Bytes of unknown encoding are held escaped: each name is drawn as UTF-8 where its bytes are
    // valid UTF-8, else as the ANSI code page reads them.
    void escapedBytesAreShownThroughTheCodePage_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // A byte is held as 0xDC00 plus its value, so 0xE9 becomes 0xDCE9.
        const QChar e9(char16_t(0xDCE9));
        QTest::newRow("plain") << QStringLiteral("a/b.txt") << QStringLiteral("a/b.txt");
        QTest::newRow("one byte") << (QStringLiteral("s/caf") + e9 + QStringLiteral(".txt"))
                                  << QStringLiteral(u"s/café.txt");
        // Here the run ends the text, so it must be converted without a following plain character
        // to close it.
        QTest::newRow("a run, at the end")
            << (QStringLiteral("x") + QChar(char16_t(0xDC80)) + e9) << QStringLiteral(u"x€é");
        const QChar c3(char16_t(0xDCC3));
        const QChar a9(char16_t(0xDCA9));
        // C3 A9 is the UTF-8 form of é, so the two escapes become one letter.
        QTest::newRow("UTF-8") << (QStringLiteral("s/") + c3 + a9 + QStringLiteral("t"))
                               << QStringLiteral(u"s/ét");
        // The slash splits the names: the first is valid UTF-8, the second ends in a lone E9 and
        // falls back to the code page without spoiling the first.
        QTest::newRow("each name by itself")
            << (QStringLiteral("s/") + c3 + a9 + QStringLiteral("/caf") + e9)
            << QStringLiteral(u"s/é/café");
        // E9 would begin a longer UTF-8 sequence that never comes, so the whole name is invalid
        // and C3 A9 is read byte by byte too, as Ã and ©.
        QTest::newRow("UTF-8 but for one byte")
            << (QStringLiteral("s/") + c3 + a9 + e9) << QStringLiteral(u"s/Ã©é");
        QTest::newRow("a control byte")
            << (QStringLiteral("x") + QChar(char16_t(0xDC01))) << QStringLiteral("x?");
        // The low half of a real pair is no escape.
        QTest::newRow("pair") << QStringLiteral(u"s/😀") << QStringLiteral(u"s/😀");
    }
    void escapedBytesAreShownThroughTheCodePage()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(NodeTree::shownText(text), shown);
        NodeTree tree(nullptr);
        QTreeWidgetItem *item = tree.addTopLevel(text, QString());
        // The key keeps the escapes unchanged, so the original bytes can be had back from it; only
        // the delegate converts, at drawing time.
        QCOMPARE(NodeTree::key(item), text);
        const auto *delegate = qobject_cast<QStyledItemDelegate *>(tree.itemDelegate());
        QVERIFY(delegate);
        QCOMPARE(delegate->displayText(item->data(0, Qt::DisplayRole), QLocale::c()), shown);
    }

    // Long paths scroll sideways: the column grows to the widest node and shrinks back.
    void columnFitsWidestNode()
    {
        NodeTree tree(nullptr);
        tree.resize(200, 300);
        tree.show();
        tree.addTopLevel(QStringLiteral("s"), QString());
        const int narrow = tree.columnWidth(0);
        const QString longKey = QStringLiteral("s/") + QString(120, u'x');
        QList<NodeTree::NewNode> nodes;
        for (int i = 0; i < 500; ++i)
            nodes.append({QStringLiteral("s/%1").arg(i), {}, {}});
        // The widest node comes last of 501, so a fit that looked only at the first rows would
        // miss it.
        nodes.append({longKey, {}, {}});
        tree.makeVisible(tree.addChildren(QStringLiteral("s"), nodes));
        QVERIFY(tree.columnWidth(0) >= tree.fontMetrics().horizontalAdvance(longKey));

        tree.removeChildren(QStringLiteral("s"));
        // Exact equality: the width must not stay stretched by nodes that are gone.
        QCOMPARE(tree.columnWidth(0), narrow);
    }

    // Widths kept from one fit are the old font's: a new font fits the column again.
    void columnFollowsTheFont()
    {
        NodeTree tree(nullptr);
        tree.show();
        tree.addTopLevel(QStringLiteral("s"), QString());
        tree.makeVisible(tree.addChildren(QStringLiteral("s"), {{u"s/some long name"_qs, {}, {}}}));
        const int before = tree.columnWidth(0);
        QFont font = tree.font();
        font.setPointSizeF(font.pointSizeF() * 2);
        tree.setFont(font);
        // The font doubles, but the bound is one and a half times, since parts of the row such as
        // the indentation need not grow with it.
        QVERIFY(tree.columnWidth(0) > before * 3 / 2);
        QVERIFY(tree.columnWidth(0)
                >= tree.fontMetrics().horizontalAdvance(QStringLiteral("s/some long name")));
    }

    // The fit ranks rows by summed advances and measures only the widest: it must still land on
    // what measuring every row gives, with pictures, nesting, a notice and texts past ASCII.
    void columnFitMatchesMeasuringEveryRow_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("notice");
        // The longest text is not the widest here: four W can outdo many more i, so ranking by
        // character count would fail.
        QTest::newRow("ascii") << QStringList {u"s/WWWW"_qs, u"s/iiiiiiiiiiii"_qs, u"s/mmm"_qs}
                               << QString();
        // Pairs such as AV are often kerned closer together, so summed advances and the measured
        // width can differ.
        QTest::newRow("wide letters, few of them")
            << QStringList {u"s/WWWWWWWW"_qs, u"s/lllllllllll"_qs, u"s/AVAVAVAV"_qs} << QString();
        // The last text holds an escaped byte, whose drawn form is what counts for the width.
        QTest::newRow("past ascii")
            << QStringList {u"s/\u6f22\u5b57\u6f22\u5b57"_qs, u"s/abcdef"_qs,
                            QStringLiteral("s/") + QChar(0xDC00 + 0xE9) + u"x"_qs}
            << QString();
        // The notice is no node, yet its 80 letters must still widen the column.
        QTest::newRow("notice widest") << QStringList {u"s/a"_qs, u"s/b"_qs} << QString(80, u'n');
    }
    void columnFitMatchesMeasuringEveryRow()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, notice);
        NodeTree tree(nullptr);
        QPixmap pixmap(16, 16);
        pixmap.fill(Qt::red);
        tree.setImageList({{u"p"_qs, QIcon(pixmap)}});
        tree.resize(200, 300);
        tree.show();
        tree.addTopLevel(QStringLiteral("s"), QStringLiteral("p"));
        QList<NodeTree::NewNode> nodes;
        for (int i = 0; i < 20; ++i)
            nodes.append({QStringLiteral("s/%1").arg(i), QStringLiteral("p"), {}});
        for (const QString &t : texts)
            nodes.append({t, QStringLiteral("p"), {}});
        QTreeWidgetItem *last = tree.addChildren(QStringLiteral("s"), nodes);
        // One level deeper, so its indentation adds to the width.
        tree.addChildren(texts.first(), {{texts.first() + u"/inner"_qs, u"p"_qs, {}}});
        if (!notice.isEmpty())
            tree.addNotice(QStringLiteral("s"), notice);
        // Qt measures only rows that are laid out, so both branches must be open before the widths
        // are compared.
        tree.makeVisible(tree.node(texts.first() + u"/inner"_qs));
        tree.makeVisible(last);
        // Read before Qt's own resize below replaces the width.
        const int fitted = tree.columnWidth(0);
        tree.resizeColumnToContents(0); // Qt's own, which measures every row of so few
        const int everyRow = tree.columnWidth(0);
        // Narrower would cut off text, so no shortfall is allowed, but up to 3 pixels more are:
        // against 200, 200 to 203 pass.
        QVERIFY2(fitted >= everyRow && fitted <= everyRow + 3,
                 qPrintable(QStringLiteral("%1 against %2").arg(fitted).arg(everyRow)));
    }
};

QTEST_MAIN(TestNodeTree)
#include "tst_nodetree.moc"
