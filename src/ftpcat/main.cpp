// ftpcat: the FTP client from the command line.
//   ftpcat HOST PORT USER ls [FOLDER]
//   ftpcat HOST PORT USER get FOLDER NAME LOCALFILE [ascii|binary]
//   ftpcat HOST PORT USER put FOLDER LOCALFILE NAME [ascii|binary]
//   ftpcat HOST PORT USER get-tree FOLDER LOCALDIR [--parallel N] [--on-conflict overwrite|skip]
//   ftpcat HOST PORT USER put-tree LOCALDIR FOLDER [--parallel N] [--on-conflict overwrite|skip]
// The password comes from FTP_PASSWORD and is never printed. ls prints one line an entry: the
// attribute value in decimal, a tab, the name in UTF-8, with a backslash, a control character
// and a byte that is not UTF-8 written \\ or \xNN. On failure the exit code is 1 and standard
// error names the failed step, the error code and the server's last reply.
// get-tree and put-tree copy everything in the source folder into the target folder (made when
// missing) as one job over N connections (2 unless told), with a progress line on standard error
// at most once a second and the files not copied at the end; they exit 0 only when every file
// was copied (or skipped as --on-conflict skip asked), 130 after Ctrl+C. A file already at the
// target is replaced only with --on-conflict overwrite.

#include "ftpclient/copyjob.h"
#include "ftpclient/ftplib.h"
#include "ftpclient/names.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QString>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int usage()
{
    std::fputs("usage: ftpcat HOST PORT USER ls [FOLDER]\n"
               "       ftpcat HOST PORT USER get FOLDER NAME LOCALFILE [ascii|binary]\n"
               "       ftpcat HOST PORT USER put FOLDER LOCALFILE NAME [ascii|binary]\n"
               "       ftpcat HOST PORT USER get-tree FOLDER LOCALDIR [OPTIONS]\n"
               "       ftpcat HOST PORT USER put-tree LOCALDIR FOLDER [OPTIONS]\n"
               "Options of the tree copies: --parallel N (1 to 4, default 2),\n"
               "  --on-conflict overwrite|skip (default: a file already there is not copied).\n"
               "The password is taken from the environment variable FTP_PASSWORD.\n",
               stderr);
    return 2;
}

struct Reply {
    quint32 code = 0;
    QString text;
    bool operator==(const Reply &) const = default;
};

Reply lastReply()
{
    Reply r;
    quint32 length = 0;
    ftplib::InternetGetLastResponseInfo(&r.code, nullptr, &length);
    if (length > 0) {
        std::vector<char16_t> text(length + 1);
        ftplib::InternetGetLastResponseInfo(&r.code, text.data(), &length);
        r.text = QString::fromUtf16(text.data(), length);
    }
    return r;
}

// The library keeps the last reply of the whole run: one from before the step that failed
// (say, a refused FEAT) would pass for that step's own.
Reply g_beforeStep;

void stepStarts()
{
    g_beforeStep = lastReply();
}

int failed(const char *step)
{
    const quint32 code = ftplib::GetLastError();
    std::fprintf(stderr, "ftpcat: %s failed: error %u (%s)\n", step, unsigned(code),
                 ftplib::errorName(code).toUtf8().constData());
    const Reply reply = lastReply();
    if (!reply.text.isEmpty() && !(reply == g_beforeStep))
        std::fprintf(stderr, "server's last reply:\n%s", reply.text.toUtf8().constData());
    else
        std::fputs("no reply from the server to this step\n", stderr);
    return 1;
}

// Arguments that name things on the server: UTF-8, with any other byte kept as it is.
QString serverArgument(const char *arg)
{
    return ftplib::names::decode(QByteArrayView(arg), true);
}

void appendShown(QByteArray &out, const QString &name)
{
    char hex[8];
    qsizetype runStart = 0;
    auto flush = [&](qsizetype end) {
        if (end > runStart)
            out += QStringView(name).sliced(runStart, end - runStart).toUtf8();
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        int byte = -1;
        if (ftplib::names::isEscape(name, i))
            byte = c - ftplib::names::kEscapeBase;
        else if (c < 0x20 || c == 0x7F)
            byte = c;
        if (byte < 0 && c != u'\\')
            continue;
        flush(i);
        if (byte < 0) {
            out += "\\\\";
        } else {
            std::snprintf(hex, sizeof(hex), "\\x%02X", byte);
            out += hex;
        }
        runStart = i + 1;
    }
    flush(name.size());
}

bool transferType(int argc, char **argv, int index, quint32 &type)
{
    type = ftplib::kTransferBinary;
    if (argc <= index)
        return true;
    if (std::strcmp(argv[index], "ascii") == 0)
        type = ftplib::kTransferAscii;
    else if (std::strcmp(argv[index], "binary") != 0)
        return false;
    return argc == index + 1;
}

int list(ftplib::HINTERNET connection)
{
    ftplib::FindData data;
    stepStarts();
    ftplib::HINTERNET find = ftplib::FtpFindFirstFile(connection, QStringLiteral("*.*"), data);
    if (!find) {
        if (ftplib::GetLastError() == ftplib::err::NoMoreFiles)
            return 0;
        return failed("FtpFindFirstFile");
    }
    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof(outBuffer));
    QByteArray line;
    do {
        line = QByteArray::number(data.dwFileAttributes);
        line += '\t';
        // Bytes that are valid UTF-8 are written as such, whatever the server announced.
        const QString name = QString::fromUtf16(data.cFileName);
        appendShown(line, ftplib::names::decode(ftplib::names::encode(name, true), true));
        line += '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    } while (ftplib::InternetFindNextFile(find, data));
    const quint32 end = ftplib::GetLastError();
    std::fflush(stdout);
    if (end != ftplib::err::NoMoreFiles)
        return failed("InternetFindNextFile");
    ftplib::InternetCloseHandle(find);
    return 0;
}

// A local path as given: bytes that do not decode in the system's encoding stay as escapes, as
// the tree copies read and write names.
QString pcArgument(const char *arg)
{
    const QString decoded = QFile::decodeName(arg);
    return QFile::encodeName(decoded) == arg ? decoded
                                             : ftplib::names::decode(QByteArrayView(arg), true);
}

volatile std::sig_atomic_t g_interrupted = 0;

void onInterrupt(int)
{
    g_interrupted = 1;
}

QByteArray shown(const QString &name)
{
    QByteArray out;
    appendShown(out, name);
    return out;
}

QByteArray bytesText(qint64 n)
{
    return QLocale::c().formattedDataSize(n, 1, QLocale::DataSizeTraditionalFormat).toUtf8();
}

void printProgress(const ftplib::CopyProgress &p)
{
    using Phase = ftplib::CopyProgress::Phase;
    if (p.phase == Phase::Starting || p.phase == Phase::Listing) {
        std::fputs("ftpcat: listing the tree\n", stderr);
        return;
    }
    if (p.phase == Phase::MakingFolders) {
        std::fputs("ftpcat: making the folders\n", stderr);
        return;
    }
    QByteArray line = "ftpcat: " + QByteArray::number(p.filesDone) + " of "
        + QByteArray::number(p.filesTotal) + " files, " + bytesText(p.bytesDone) + " of "
        + bytesText(p.bytesTotal) + ", " + bytesText(p.bytesPerSecond) + "/s";
    if (p.secondsLeft >= 0)
        line += ", " + QByteArray::number(p.secondsLeft / 60) + ":"
            + QByteArray::number(p.secondsLeft % 60).rightJustified(2, '0') + " left";
    line += ", " + QByteArray::number(p.connections) + " connections";
    if (p.resumes)
        line += ", " + QByteArray::number(p.resumes) + " resumed";
    std::fprintf(stderr, "%s\n", line.constData());
}

struct TreeOptions {
    int parallel = 2;
    bool overwrite = false;
    bool skip = false;
};

// The options after a tree verb's two folders.
bool treeOptions(int argc, char **argv, int from, TreeOptions &out)
{
    for (int i = from; i < argc; ++i) {
        if (std::strcmp(argv[i], "--parallel") == 0 && i + 1 < argc) {
            bool ok = false;
            out.parallel = QByteArray(argv[++i]).toInt(&ok);
            if (!ok || out.parallel < 1 || out.parallel > 4)
                return false;
        } else if (std::strcmp(argv[i], "--on-conflict") == 0 && i + 1 < argc) {
            ++i;
            out.overwrite = std::strcmp(argv[i], "overwrite") == 0;
            out.skip = std::strcmp(argv[i], "skip") == 0;
            if (!out.overwrite && !out.skip)
                return false;
        } else {
            return false;
        }
    }
    return true;
}

int copyTree(ftplib::HINTERNET session, ftplib::HINTERNET connection,
             const ftplib::CopyLogin &login, bool down, const QString &serverFolder,
             const QString &pcFolder, const TreeOptions &options)
{
    ftplib::CopyOptions copyOptions;
    copyOptions.connections = options.parallel;
    copyOptions.conflicts = options.overwrite ? ftplib::ConflictAnswer::OverwriteAll
                                              : ftplib::ConflictAnswer::SkipAll;
    ftplib::CopyJob job(session, connection, login, copyOptions);
    ftplib::CopyPlan plan;
    plan.direction = down ? ftplib::CopyDirection::ToPc : ftplib::CopyDirection::ToServer;
    plan.serverFolder = serverFolder;
    plan.pcFolder = pcFolder;
    plan.wholeFolder = true;

    std::signal(SIGINT, onInterrupt);
    QElapsedTimer sincePrinted;
    sincePrinted.start();
    const ftplib::CopyResult result = job.run(plan, [&] {
        if (g_interrupted)
            job.cancel();
        if (sincePrinted.elapsed() >= 1000) {
            printProgress(job.progress());
            sincePrinted.restart();
        }
    });
    std::signal(SIGINT, SIG_DFL);

    const bool skipsFail = !options.skip && !options.overwrite;
    for (const ftplib::CopyFailure &f : result.failed)
        std::fprintf(stderr, "not copied: %s: %s (%s)\n", shown(f.path).constData(),
                     f.reason.simplified().toUtf8().constData(),
                     ftplib::errorName(f.error).toUtf8().constData());
    for (const QString &path : result.skipped)
        std::fprintf(stderr, "%s: %s\n", skipsFail ? "not copied" : "skipped",
                     skipsFail ? (shown(path)
                                  + ": already there (--on-conflict overwrite "
                                    "replaces it)")
                                     .constData()
                               : shown(path).constData());
    std::fprintf(
        stderr, "ftpcat: %d copied, %d not copied, %d skipped, %d resumed, %d connections%s\n",
        result.copied, int(result.failed.size()) + (skipsFail ? int(result.skipped.size()) : 0),
        skipsFail ? 0 : int(result.skipped.size()), result.resumes, result.connections,
        result.connectionsRefused ? " (the server took no more)" : "");
    if (result.error)
        std::fprintf(stderr, "ftpcat: the copy stopped: %s (%s)\n",
                     result.reason.simplified().toUtf8().constData(),
                     ftplib::errorName(result.error).toUtf8().constData());
    if (result.cancelled)
        return 130;
    const bool all
        = result.failed.empty() && !result.error && (!skipsFail || result.skipped.isEmpty());
    return all ? 0 : 1;
}

// What the command line asks for; the operands after the command stay in argv.
struct Arguments {
    QString host;
    quint16 port = 0;
    QString user;
    QString password;
    bool isLs = false;
    bool isGet = false;
    bool isTree = false;
    bool isGetTree = false;
    quint32 type = ftplib::kTransferBinary;
    TreeOptions tree;
};

// False for a command line that is none of those usage() shows.
bool parseArguments(int argc, char **argv, Arguments &a)
{
    if (argc < 5)
        return false;
    a.host = QString::fromLocal8Bit(argv[1]);
    bool ok = false;
    const uint port = QByteArray(argv[2]).toUInt(&ok);
    if (!ok || port > 65535)
        return false;
    a.port = quint16(port);
    a.user = serverArgument(argv[3]);
    const char *password = std::getenv("FTP_PASSWORD");
    a.password = serverArgument(password ? password : "");
    const char *command = argv[4];

    a.isLs = std::strcmp(command, "ls") == 0;
    a.isGet = std::strcmp(command, "get") == 0;
    const bool isPut = std::strcmp(command, "put") == 0;
    a.isGetTree = std::strcmp(command, "get-tree") == 0;
    a.isTree = a.isGetTree || std::strcmp(command, "put-tree") == 0;
    if (a.isTree)
        return argc >= 7 && treeOptions(argc, argv, 7, a.tree);
    return !(a.isLs ? argc > 6
                    : !(a.isGet || isPut) || argc < 8 || !transferType(argc, argv, 8, a.type));
}

} // namespace

int main(int argc, char **argv)
{
    Arguments a;
    if (!parseArguments(argc, argv, a))
        return usage();

    ftplib::HINTERNET session = ftplib::InternetOpen(QStringLiteral("ftpcat"));
    if (!session)
        return failed("InternetOpen");
    ftplib::HINTERNET connection
        = ftplib::InternetConnect(session, a.host, a.port, a.user, a.password);
    if (!connection)
        return failed("InternetConnect");
    if (a.isTree) {
        const ftplib::CopyLogin login {a.host, a.port, a.user, a.password};
        const int result = a.isGetTree
            ? copyTree(session, connection, login, true, serverArgument(argv[5]),
                       pcArgument(argv[6]), a.tree)
            : copyTree(session, connection, login, false, serverArgument(argv[6]),
                       pcArgument(argv[5]), a.tree);
        ftplib::InternetCloseHandle(connection);
        ftplib::InternetCloseHandle(session);
        return result;
    }
    stepStarts();
    if (argc > 5 && !ftplib::FtpSetCurrentDirectory(connection, serverArgument(argv[5])))
        return failed("FtpSetCurrentDirectory");

    int result = 0;
    stepStarts();
    if (a.isLs) {
        result = list(connection);
    } else if (a.isGet) {
        if (!ftplib::FtpGetFile(connection, serverArgument(argv[6]), QFile::decodeName(argv[7]),
                                false, ftplib::kFlagWriteThrough, a.type))
            result = failed("FtpGetFile");
    } else if (!ftplib::FtpPutFile(connection, QFile::decodeName(argv[6]), serverArgument(argv[7]),
                                   a.type)) {
        result = failed("FtpPutFile");
    }
    ftplib::InternetCloseHandle(connection);
    ftplib::InternetCloseHandle(session);
    return result;
}
