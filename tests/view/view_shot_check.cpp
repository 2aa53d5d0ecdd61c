// Says whether a screenshot shows the simulated camera's picture: its diagonal grey gradient
// covers a good part of the screen in nearly every level. A blank or unpainted window is a few
// flat colours and some text.
//   view_shot_check SCREENSHOT.png

#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <set>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: view_shot_check SCREENSHOT.png\n", stderr);
        return 2;
    }
    const QImage shot =
        QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    if (shot.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::set<int> levels;
    qint64 midGrey = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const int r = qRed(row[x]);
            if (r != qGreen(row[x]) || r != qBlue(row[x]))
                continue;
            levels.insert(r);
            if (r >= 8 && r <= 230)
                ++midGrey;
        }
    }
    const double share = double(midGrey) / (double(shot.width()) * shot.height());
    std::printf("%dx%d screenshot: %zu grey levels, %.1f%% of the screen mid grey\n", shot.width(),
                shot.height(), levels.size(), share * 100);
    return levels.size() >= 200 && share >= 0.2 ? 0 : 1;
}
