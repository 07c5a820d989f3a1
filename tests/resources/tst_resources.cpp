// The built-in pictures, read back from the program's resources: sizes, and the
// file formats the windows rely on (GIF89a with or without a transparent colour,
// baseline three-component JPEG), plus the looks the captions depend on.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTest>

namespace {

// Any leaves the question unchecked; the JPEG and PNG rows carry it because only gifFormat looks
// at this value.
enum class Transparency { Forbidden, Required, Any };

struct Picture {
    const char *name;
    QSize size;
    Transparency transparency; // GIFs only
    int colourTable; // entries of the global table a GIF must have; 0: any
};

const QSize kBackground(187, 238);
const QSize kLarge(169, 23);
const QSize kConnect(54, 15);
const QSize kSmall(51, 15);
const QSize kKey(20, 16);
const QSize kLogo(83, 51);
const QSize kFtpArrow(43, 123);
const QSize kTree(16, 16);

// One row feeds the listing and size tests, and by its suffix the GIF, JPEG and caption tests. The
// names serve both as resource file names and as test row names. The lit and unlit pairs are not
// taken from here: litBrighterThanUnlit_data builds their names itself, so a new skin or button
// kind must be added there too.
const Picture kPictures[] = {
    {"aqua_main.gif", kBackground, Transparency::Forbidden, 256},
    {"wood_main.gif", kBackground, Transparency::Forbidden, 256},
    {"aqua_button_on.jpg", kLarge, Transparency::Any, 0},
    {"aqua_button_off.jpg", kLarge, Transparency::Any, 0},
    {"wood_button_on.jpg", kLarge, Transparency::Any, 0},
    {"wood_button_off.jpg", kLarge, Transparency::Any, 0},
    {"aqua_connect_on.jpg", kConnect, Transparency::Any, 0},
    {"aqua_connect_off.jpg", kConnect, Transparency::Any, 0},
    {"wood_connect_on.jpg", kConnect, Transparency::Any, 0},
    {"wood_connect_off.jpg", kConnect, Transparency::Any, 0},
    {"aqua_minibutton_on.jpg", kSmall, Transparency::Any, 0},
    {"aqua_minibutton_off.jpg", kSmall, Transparency::Any, 0},
    {"wood_minibutton_on.jpg", kSmall, Transparency::Any, 0},
    {"wood_minibutton_off.jpg", kSmall, Transparency::Any, 0},
    {"down1.gif", kKey, Transparency::Required, 0},
    {"down2.gif", kKey, Transparency::Required, 0},
    {"close.gif", kKey, Transparency::Required, 0},
    {"logo_connection.gif", kLogo, Transparency::Any, 0},
    {"logo_skin.gif", kLogo, Transparency::Any, 0},
    {"ftp_arrow01.gif", kFtpArrow, Transparency::Any, 0},
    {"ftp_arrow02.gif", kFtpArrow, Transparency::Any, 0},
    {"tree_open.gif", kTree, Transparency::Any, 0},
    {"tree_closed.gif", kTree, Transparency::Any, 0},
    {"tree_leaf.gif", kTree, Transparency::Any, 0},
    {"tree_root.gif", kTree, Transparency::Any, 0},
    {"icon_16.png", QSize(16, 16), Transparency::Any, 0},
    {"icon_32.png", QSize(32, 32), Transparency::Any, 0},
    {"icon_48.png", QSize(48, 48), Transparency::Any, 0},
    {"icon_64.png", QSize(64, 64), Transparency::Any, 0},
};

QString resourcePath(const char *name)
{
    return QStringLiteral(":/pictures/") + QLatin1String(name);
}

// A picture that can't be opened gives empty data, which readGif and readJpeg both report as an
// error, so its format test fails instead of passing unseen.
QByteArray rawBytes(const char *name)
{
    QFile file(resourcePath(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// What the block structure of a GIF says; error is empty when it parsed to
// its trailer.
struct GifFacts {
    QByteArray signature;
    QSize screen;
    // Stays 0 when the file has no global table, so a row that asks for 256 entries fails on such
    // a file.
    int colourTable = 0;
    int frames = 0;
    bool transparent = false;
    QString error;
};

// Walks the blocks after the header without decoding pixels. Each pass moves forward, so the loop
// ends on damaged data too; a jump past the end falls out of it into the "no trailer" error.
GifFacts readGif(const QByteArray &data)
{
    GifFacts facts;
    // The cast keeps bytes from 0x80 up positive where char is signed; the sizes and comparisons
    // below depend on that.
    const auto byte = [&data](qsizetype at) { return quint8(data.at(at)); };
    // 6 bytes of signature and 7 of screen descriptor; the fixed offsets up to 10 below rely on
    // this check.
    if (data.size() < 13) {
        facts.error = QStringLiteral("shorter than a header");
        return facts;
    }
    facts.signature = data.left(6);
    // Sizes are stored low byte first: a width of 187 is BB 00.
    facts.screen = QSize(byte(6) | byte(7) << 8, byte(8) | byte(9) << 8);
    qsizetype at = 13;
    // Bit 7 says a global table follows, and the low three bits n give 2^(n+1) entries of 3 bytes.
    // With n = 7 that is 256 entries or 768 bytes, so the first block is at 13 + 768 = 781.
    if (byte(10) & 0x80) {
        facts.colourTable = 1 << ((byte(10) & 7) + 1);
        at += 3 * facts.colourTable;
    }
    // Sub-blocks: a length byte, that many bytes, until a length of 0.
    const auto skipSubBlocks = [&]() {
        // Expects at to be on a length byte and leaves it just after the closing 0.
        while (at < data.size() && byte(at) != 0)
            at += 1 + byte(at);
        ++at;
    };
    while (at < data.size()) {
        const quint8 introducer = byte(at);
        // The trailer is the only way out with an empty error.
        if (introducer == 0x3B)
            return facts;
        if (introducer == 0x21 && at + 1 < data.size()) {
            const quint8 label = byte(at + 1);
            // Now at is on the first sub-block's length. For 21 F9 04 01 that is the 04, and the
            // flags are the byte after it. The check below only peeks, so skipSubBlocks can start
            // from the same place for any label.
            at += 2;
            // Graphic Control Extension: bit 0 of its first byte marks a transparent colour.
            if (label == 0xF9 && at + 1 < data.size() && byte(at) >= 1 && (byte(at + 1) & 1))
                facts.transparent = true;
            skipSubBlocks();
        } else if (introducer == 0x2C && at + 10 < data.size()) {
            // An image descriptor is 10 bytes: the separator, four 16-bit numbers for position and
            // size, and the packed byte at offset 9. A local colour table, sized like the global
            // one, may follow and must be jumped before the pixel data.
            ++facts.frames;
            const quint8 packed = byte(at + 9);
            at += 10;
            if (packed & 0x80)
                at += 3 * (1 << ((packed & 7) + 1));
            ++at; // LZW minimum code size
            skipSubBlocks();
        } else {
            // A known introducer too close to the end for its fixed part lands here as well.
            facts.error = QStringLiteral("unknown block 0x%1 at %2").arg(introducer, 0, 16).arg(at);
            return facts;
        }
    }
    facts.error = QStringLiteral("no trailer");
    return facts;
}

// The frame markers of a JPEG up to its first scan; error is empty when the
// segments parsed to a scan.
struct JpegFacts {
    // Every frame marker met is kept, so a second frame header shows up in the comparison as well
    // as a wrong kind.
    QList<quint8> frameMarkers;
    int components = 0;
    QString error;
};

// Goes from segment to segment by their lengths and stops at the first scan, because the
// compressed data after it is not divided that way. Reaching the scan is the only return with an
// empty error.
JpegFacts readJpeg(const QByteArray &data)
{
    JpegFacts facts;
    const auto byte = [&data](qsizetype at) { return quint8(data.at(at)); };
    if (data.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) {
        facts.error = QStringLiteral("no start of image");
        return facts;
    }
    qsizetype at = 2;
    while (at + 3 < data.size()) {
        if (byte(at) != 0xFF) {
            facts.error = QStringLiteral("no marker at %1").arg(at);
            return facts;
        }
        const quint8 marker = byte(at + 1);
        // Only one byte is skipped: in FF FF C0 the second FF is then read as the start of the
        // marker.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These markers stand alone with no length after them; reading one would take the next
        // marker's bytes for a size.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        // High byte first, unlike GIF. The length counts its own two bytes but not the marker,
        // hence the 2 + length below: a segment at 2 with length 16 is followed by one at 20.
        const int length = byte(at + 2) << 8 | byte(at + 3);
        // C4, C8 and CC share the range of the frame markers but are no frames.
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            facts.frameMarkers.append(marker);
            // Offset 9 from the marker: 2 bytes of marker, 2 of length, 1 of precision, 2 of
            // height and 2 of width come before the component count.
            if (at + 9 < data.size())
                facts.components = byte(at + 9);
        }
        if (marker == 0xDA)
            return facts;
        at += 2 + length;
    }
    facts.error = QStringLiteral("no scan");
    return facts;
}

// Gives 0 for black to 1 for white, averaged over the area. The area must lie inside the image and
// must not be empty, as its size is the divisor. QRect's right and bottom are inclusive, hence the
// <=: a width of 138 from x = 2 ends at 139.
double meanLuminance(const QImage &image, const QRect &area)
{
    double sum = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            sum += qGray(image.pixel(x, y));
    return sum / (255.0 * area.width() * area.height());
}

bool endsWith(const char *name, const char *suffix)
{
    return QByteArray(name).endsWith(suffix);
}

} // namespace

class TestResources : public QObject
{
    Q_OBJECT

private slots:
    void listedExactly();
    void loadsAtItsSize_data();
    void loadsAtItsSize();
    void gifFormat_data();
    void gifFormat();
    void jpegIsBaselineColour_data();
    void jpegIsBaselineColour();
    void litBrighterThanUnlit_data();
    void litBrighterThanUnlit();
    void captionsStandOut_data();
    void captionsStandOut();
};

// A picture added to the resources and left out here would go unchecked.
void TestResources::listedExactly()
{
    QStringList expected;
    for (const Picture &picture : kPictures)
        expected.append(QLatin1String(picture.name));
    // Both lists are sorted the same way so that table order doesn't matter. A row whose file is
    // gone, or one entered twice, fails as well.
    expected.sort();
    QStringList present = QDir(QStringLiteral(":/pictures")).entryList(QDir::Files);
    present.sort();
    QCOMPARE(present, expected);
}

void TestResources::loadsAtItsSize_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    for (const Picture &picture : kPictures) {
        const QByteArray format = endsWith(picture.name, ".gif") ? "gif"
            : endsWith(picture.name, ".jpg")                     ? "jpeg"
                                                                 : "png";
        QTest::newRow(picture.name) << resourcePath(picture.name) << format << picture.size;
    }
}

void TestResources::loadsAtItsSize()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
}

// The rows carry raw file bytes, since a decoded QImage no longer tells the signature, table size
// or block structure.
void TestResources::gifFormat_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<int>("colourTable");
    for (const Picture &picture : kPictures) {
        if (endsWith(picture.name, ".gif"))
            QTest::newRow(picture.name) << rawBytes(picture.name) << picture.size
                                        << int(picture.transparency) << picture.colourTable;
    }
}

void TestResources::gifFormat()
{
    QFETCH(QByteArray, data);
    QFETCH(QSize, size);
    QFETCH(int, transparency);
    QFETCH(int, colourTable);
    const GifFacts gif = readGif(data);
    QVERIFY2(gif.error.isEmpty(), qPrintable(gif.error));
    QCOMPARE(gif.signature, QByteArray("GIF89a"));
    QCOMPARE(gif.screen, size);
    // A single frame, so an animated GIF fails.
    QCOMPARE(gif.frames, 1);
    if (colourTable)
        QCOMPARE(gif.colourTable, colourTable);
    if (Transparency(transparency) == Transparency::Required)
        QVERIFY2(gif.transparent, "no transparent colour");
    if (Transparency(transparency) == Transparency::Forbidden)
        QVERIFY2(!gif.transparent, "has a transparent colour");
}

void TestResources::jpegIsBaselineColour_data()
{
    QTest::addColumn<QByteArray>("data");
    for (const Picture &picture : kPictures) {
        if (endsWith(picture.name, ".jpg"))
            QTest::newRow(picture.name) << rawBytes(picture.name);
    }
}

void TestResources::jpegIsBaselineColour()
{
    QFETCH(QByteArray, data);
    const JpegFacts jpeg = readJpeg(data);
    QVERIFY2(jpeg.error.isEmpty(), qPrintable(jpeg.error));
    // Exactly one frame header, and of the baseline kind: a progressive file would give 0xC2 here.
    QCOMPARE(jpeg.frameMarkers, QList<quint8> {0xC0});
    QCOMPARE(jpeg.components, 3);
}

void TestResources::litBrighterThanUnlit_data()
{
    QTest::addColumn<QString>("lit");
    QTest::addColumn<QString>("unlit");
    for (const char *skin : {"aqua", "wood"}) {
        for (const char *kind : {"button", "connect", "minibutton"}) {
            const QString stem
                = QStringLiteral("%1_%2").arg(QLatin1String(skin), QLatin1String(kind));
            const QString path = QStringLiteral(":/pictures/") + stem;
            QTest::newRow(qPrintable(stem))
                << path + QStringLiteral("_on.jpg") << path + QStringLiteral("_off.jpg");
        }
    }
}

// The pointer's highlight must show: a tenth of the range apart at least.
void TestResources::litBrighterThanUnlit()
{
    QFETCH(QString, lit);
    QFETCH(QString, unlit);
    const QImage on(lit);
    const QImage off(unlit);
    // Checked first because a null image has an empty rect, and meanLuminance would divide 0 by 0.
    QVERIFY(!on.isNull() && !off.isNull());
    const double lOn = meanLuminance(on, on.rect());
    const double lOff = meanLuminance(off, off.rect());
    // With the unlit picture at 0.5, the lit one must reach 0.6, about 25 of the 255 grey levels
    // more.
    QVERIFY2(lOn >= lOff + 0.1, qPrintable(QStringLiteral("lit %1, unlit %2").arg(lOn).arg(lOff)));
}

void TestResources::captionsStandOut_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QRect>("area");
    // The luminance of the text itself, on meanLuminance's scale: 0 is black, 1 is white.
    QTest::addColumn<double>("text");

    // Areas behind the glyphs in pixels; text colours as the skins set them.
    const QRect title(2, 4, 138, 11);
    const QRect status(8, 68, 81, 11);
    QTest::newRow("aqua title") << QStringLiteral(":/pictures/aqua_main.gif") << title << 0.0;
    QTest::newRow("aqua status") << QStringLiteral(":/pictures/aqua_main.gif") << status << 0.0;
    QTest::newRow("wood title") << QStringLiteral(":/pictures/wood_main.gif") << title << 1.0;
    QTest::newRow("wood status") << QStringLiteral(":/pictures/wood_main.gif") << status << 1.0;

    // Button captions are black on both skins.
    for (const Picture &picture : kPictures) {
        // The whole button counts as background here, with the size taken from the table;
        // loadsAtItsSize is what checks that the file really has that size.
        if (endsWith(picture.name, ".jpg"))
            QTest::newRow(picture.name)
                << resourcePath(picture.name) << QRect(QPoint(), picture.size) << 0.0;
    }
}

void TestResources::captionsStandOut()
{
    QFETCH(QString, path);
    QFETCH(QRect, area);
    QFETCH(double, text);
    const QImage image(path);
    QVERIFY(!image.isNull());
    const double behind = meanLuminance(image, area);
    // Black text needs a mean of at least 0.45 behind it, white text one of at most 0.55. Being an
    // average, it says nothing about single dark or bright spots.
    QVERIFY2(qAbs(behind - text) >= 0.45,
             qPrintable(QStringLiteral("luminance %1 behind text of %2").arg(behind).arg(text)));
}

// QImage and its reader work without a GUI application, so these tests need no display.
QTEST_GUILESS_MAIN(TestResources)
#include "tst_resources.moc"
