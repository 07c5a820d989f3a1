// How much processor time the remote takes while it sits idle with all its timers running,
// beside a bare Qt program with a 1 ms timer.
//   idle-cost remote [SECONDS]    the rolled-up remote, as after start-up
//   idle-cost bare [SECONDS [MS]] an empty window and one timer, 1 ms unless MS is given
// Prints the share of one core used over the run.

#include "app/allwindows.h"
#include "remote/tavisk_remote.h"
#include "settings/settingsfile.h"
#include "windowing/forms.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

double cpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    const int intervalMs = argc > 3 ? std::atoi(argv[3]) : 1;

    QTemporaryDir dir;
    QWidget window;
    QTimer tick;
    if (bare) {
        window.resize(187, 18);
        window.show();
        tick.setInterval(intervalMs);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, &window, [] {});
        tick.start();
    } else {
        setUpWindowing();
        registerWindows();
        SettingsFile::setDefaultPath(dir.filePath(QStringLiteral("ip.dat")));
        const SettingsFile settings;
        for (int i = 1; i <= 4; ++i)
            settings.WriteText(i, QStringLiteral("127"));
        showWindow<tavisk_remote>();
    }

    // Let start-up settle before measuring.
    QElapsedTimer wall;
    QTimer::singleShot(500, &app, [&] {
        const double cpu0 = cpuSeconds();
        wall.start();
        QTimer::singleShot(seconds * 1000, &app, [&, cpu0] {
            const double used = cpuSeconds() - cpu0;
            const double elapsed = wall.elapsed() / 1000.0;
            std::printf("%-6s %5.2f%% of one core over %.1f s (%.3f s of processor time)\n",
                        bare ? "bare" : "remote", 100.0 * used / elapsed, elapsed, used);
            QCoreApplication::exit(0);
        });
    });
    return QApplication::exec();
}
