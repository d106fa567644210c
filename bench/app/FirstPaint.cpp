// bench_first_paint (DIR | --database URL) [--due]: the program's start-up
// as a user waits for it, in a new process (run it under Xvfb): the main
// window over DIR/data, or over a PostgreSQL database (connected to as the
// program does), is shown as the program shows it; the times since the process began at which
// the window is first painted and at which the overview is in its grid are
// printed, with the share of black pixels of the window's first painted
// image, then the process ends. With --due, the main menu's "Échéances" is
// then chosen, and the time from that command to the window painted with
// its rows is printed too.
//
//   first_paint_ms=... black_share=... overview_ms=... rows=...
//   due_window_ms=... due_rows=...
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QLocale>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "app/Application.h"
#include "app/ServerFleet.h"
#include "bench/support/BenchFleet.h"
#include "database/catalogue/Schema.h"
#include "database/cursor/Conversions.h"
#include "windows/bus/Uecheances.h"

namespace {

// Milliseconds since the process began (its start time from /proc).
double sinceProcessStart() {
    FILE* f = std::fopen("/proc/self/stat", "r");
    if (!f) return -1;
    char buf[1024] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string s(buf, n);
    // Field 22 (start time in clock ticks after boot), counted after the
    // command name's closing parenthesis.
    size_t p = s.rfind(')');
    if (p == std::string::npos) return -1;
    int field = 2;
    unsigned long long start = 0;
    for (size_t i = p + 1; i < s.size() && field < 22; ++i)
        if (s[i] == ' ' && ++field == 22) start = std::strtoull(s.c_str() + i + 1, nullptr, 10);
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - double(start) / ticks) * 1000.0;
}

class PaintWatch : public QObject {
  public:
    double firstPaint = -1;
    double blackShare = -1;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && firstPaint < 0) {
            firstPaint = sinceProcessStart();
            auto* w = static_cast<QWidget*>(o);
            // The painted image, right after this paint reaches the screen.
            QTimer::singleShot(0, w, [this, w] {
                const QRect g = w->geometry();
                QImage img =
                    w->screen()->grabWindow(0, g.x(), g.y(), g.width(), g.height()).toImage();
                qint64 black = 0, all = 0;
                for (int y = 0; y < img.height(); y += 4)
                    for (int x = 0; x < img.width(); x += 4, ++all)
                        if ((img.pixel(x, y) & 0xFFFFFF) == 0) ++black;
                blackShare = all ? double(black) / double(all) : -1;
            });
        }
        return false;
    }
};

// The first paint of the list of what is due once it holds rows.
class DuePaintWatch : public QObject {
  public:
    explicit DuePaintWatch(const QAbstractItemModel& model) : model_(model) {}
    double shown = -1;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint && shown < 0 && model_.rowCount() > 0)
            shown = sinceProcessStart();
        return false;
    }

  private:
    const QAbstractItemModel& model_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool due = args.removeAll(QStringLiteral("--due")) > 0;
    const bool onServer = args.size() == 2 && args[0] == QLatin1String("--database");
    if (!(args.size() == 1 || onServer)) {
        std::fprintf(stderr, "usage: bench_first_paint (DIR | --database URL) [--due]\n");
        return 2;
    }
    QLocale::setDefault(corvanel::Conversions::defaultLocale());
    corvanel::bench::SilentBoxes boxes;
    corvanel::Conversions conversions = corvanel::Conversions::forSystem();
    std::optional<corvanel::ServerFleet> server;
    std::unique_ptr<corvanel::Application> opened;
    if (onServer) {
        server = corvanel::openServerFleet(args[1], boxes);
        if (!server) {
            std::fprintf(stderr, "bench_first_paint: server not reached\n");
            return 1;
        }
        opened = std::make_unique<corvanel::Application>(*server->tables, boxes, conversions);
    } else {
        opened = std::make_unique<corvanel::Application>(
            dbase::Env::posix(), args[0].toStdString() + "/" + corvanel::kDataDir, boxes,
            conversions);
    }
    corvanel::Application& app = *opened;
    PaintWatch watch;
    app.Fprinc().installEventFilter(&watch);
    app.Fprinc().ShowMain();
    corvanel::TFecheances& window = *app.forms().Fecheances;
    DuePaintWatch dueWatch(*window.StringGrid1->model());
    window.StringGrid1->viewport()->installEventFilter(&dueWatch);
    double command = -1;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (command < 0) {
            if (app.Fprinc().activations() == 0 || app.Fprinc().overviewPending() ||
                watch.blackShare < 0)
                return;
            std::printf("first_paint_ms=%.1f black_share=%.3f overview_ms=%.1f rows=%zu\n",
                        watch.firstPaint, watch.blackShare, sinceProcessStart(),
                        app.Fprinc().overview().size());
            std::fflush(stdout);
            if (!due) {
                qapp.quit();
                return;
            }
            // The user chooses the command: the window runs its own loop.
            command = sinceProcessStart();
            QTimer::singleShot(0, [&] {
                app.Fprinc().findChild<QAction*>(QStringLiteral("Echeances1"))->trigger();
                qapp.quit();
            });
            return;
        }
        if (dueWatch.shown < 0) return;
        std::printf("due_window_ms=%.1f due_rows=%d\n", dueWatch.shown - command,
                    window.StringGrid1->model()->rowCount());
        std::fflush(stdout);
        poll.stop();
        window.Close();
    });
    poll.start();
    return qapp.exec();
}
