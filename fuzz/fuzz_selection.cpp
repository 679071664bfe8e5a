// The selection on any drawing with any pattern: the input is the pattern, a zero byte, then the
// drawing's bytes (without a zero byte the whole input is the drawing and the pattern is ".*").
// Only the engine's own refusals may come out, and the result names each object once.
#include "engine/error.h"
#include "engine/selection/svgparser.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

QString drawing_path;

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_selection: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // One scratch file for the whole run, removed at exit with its folder.
    static QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/fuzz_selection-XXXXXX"));
    drawing_path = folder.filePath(QStringLiteral("drawing.svg"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int zero = input.indexOf('\0');
    const QString pattern = zero < 0 ? QStringLiteral(".*") : QString::fromUtf8(input.left(zero));
    const QByteArray drawing = zero < 0 ? input : input.mid(zero + 1);

    QFile file(drawing_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(drawing) != drawing.size())
        fail("cannot write", drawing_path);
    file.close();

    try {
        const SVGParser parser(drawing_path);
        const QStringList ids = parser.get_objects_by_id(pattern);
        QSet<QString> seen;
        for (const QString &id : ids) {
            if (id.isEmpty())
                fail("empty id selected", pattern);
            if (seen.contains(id))
                fail("id selected twice", id);
            seen.insert(id);
        }
        for (const QString &warning : parser.warnings())
            if (warning.isEmpty())
                fail("empty warning", pattern);
    } catch (const TesviraParseError &error) {
        if (error.text().isEmpty())
            fail("parse error without a reason", pattern);
    } catch (const TesviraPatternError &error) {
        if (error.text().isEmpty())
            fail("pattern error without a reason", pattern);
    }
    return 0;
}
