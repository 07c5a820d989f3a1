// ftpcat: the FTP client from the command line.
//   ftpcat HOST PORT USER ls [FOLDER]
//   ftpcat HOST PORT USER get FOLDER NAME LOCALFILE [ascii|binary]
//   ftpcat HOST PORT USER put FOLDER LOCALFILE NAME [ascii|binary]
// The password comes from FTP_PASSWORD and is never printed. ls prints one line an entry: the
// attribute value in decimal, a tab, the name in UTF-8, with a backslash, a control character
// and a byte that is not UTF-8 written \\ or \xNN. On failure the exit code is 1 and standard
// error names the failed step, the error code and the server's last reply.

#include "ftpclient/ftplib.h"
#include "ftpclient/names.h"

#include <QFile>
#include <QString>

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

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5)
        return usage();
    const QString host = QString::fromLocal8Bit(argv[1]);
    bool ok = false;
    const uint port = QByteArray(argv[2]).toUInt(&ok);
    if (!ok || port > 65535)
        return usage();
    const QString user = serverArgument(argv[3]);
    const char *password = std::getenv("FTP_PASSWORD");
    const char *command = argv[4];

    quint32 type = ftplib::kTransferBinary;
    const bool isLs = std::strcmp(command, "ls") == 0;
    const bool isGet = std::strcmp(command, "get") == 0;
    const bool isPut = std::strcmp(command, "put") == 0;
    if (isLs ? argc > 6 : !(isGet || isPut) || argc < 8 || !transferType(argc, argv, 8, type))
        return usage();

    ftplib::HINTERNET session = ftplib::InternetOpen(QStringLiteral("ftpcat"));
    if (!session)
        return failed("InternetOpen");
    ftplib::HINTERNET connection = ftplib::InternetConnect(
        session, host, quint16(port), user, serverArgument(password ? password : ""));
    if (!connection)
        return failed("InternetConnect");
    stepStarts();
    if (argc > 5 && !ftplib::FtpSetCurrentDirectory(connection, serverArgument(argv[5])))
        return failed("FtpSetCurrentDirectory");

    int result = 0;
    stepStarts();
    if (isLs) {
        result = list(connection);
    } else if (isGet) {
        if (!ftplib::FtpGetFile(connection, serverArgument(argv[6]), QFile::decodeName(argv[7]),
                                false, ftplib::kFlagWriteThrough, type))
            result = failed("FtpGetFile");
    } else if (!ftplib::FtpPutFile(connection, QFile::decodeName(argv[6]), serverArgument(argv[7]),
                                   type)) {
        result = failed("FtpPutFile");
    }
    ftplib::InternetCloseHandle(connection);
    ftplib::InternetCloseHandle(session);
    return result;
}
