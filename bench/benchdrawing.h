#pragma once
// The drawing the benchmarks export: a grid of objects, each a rounded square of its own colour
// with a translucent dot. TESVIRA_BENCH_OBJECTS sets the count (default 100).

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace benchdrawing {

inline int object_count()
{
    const int asked = qEnvironmentVariableIntValue("TESVIRA_BENCH_OBJECTS");
    return asked > 0 ? asked : 100;
}

// A grid of objects, each a rounded square of its own colour with a translucent dot, 96 units wide.
struct Drawing {
    Drawing()
    {
        const int n = object_count();
        QString body;
        for (int i = 1; i <= n; ++i) {
            const int x = ((i - 1) % 10) * 110;
            const int y = ((i - 1) / 10) * 110;
            const QString colour = QStringLiteral("#%1%2%3")
                                       .arg((i * 53) % 200 + 30, 2, 16, QLatin1Char('0'))
                                       .arg((i * 97) % 200 + 30, 2, 16, QLatin1Char('0'))
                                       .arg((i * 151) % 200 + 30, 2, 16, QLatin1Char('0'));
            body += QStringLiteral(
                        "<g id=\"obj%1\"><rect x=\"%2\" y=\"%3\" width=\"96\" height=\"96\" rx=\"12\" fill=\"%4\"/>"
                        "<circle cx=\"%5\" cy=\"%6\" r=\"14\" fill=\"#ffffff\" fill-opacity=\"0.6\"/></g>\n")
                        .arg(i)
                        .arg(x)
                        .arg(y)
                        .arg(colour)
                        .arg(x + 48)
                        .arg(y + 60);
            ids << QStringLiteral("obj%1").arg(i);
        }
        path = dir.filePath(QStringLiteral("objects.svg"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1100\" height=\"%1\">\n%2</svg>\n")
                       .arg(((n + 9) / 10) * 110)
                       .arg(body)
                       .toUtf8());
    }

    QTemporaryDir dir;
    QString path;
    QStringList ids;
};

inline Drawing &drawing()
{
    static Drawing made;
    return made;
}

// The outside programs' chatter goes nowhere while a run is timed; the table stays readable.
inline int quiet_output()
{
    static const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    return null;
}

}  // namespace benchdrawing
