// What comparing a vector file with the object's picture costs: the comparison itself by picture
// size, Ghostscript drawing one PDF at 96 dpi, and whole runs of the command making PDFs of plain
// objects (examples/icons.svg: no mask, clip or filter under a transform) with and without
// --verify, and of objects whose PDFs are always checked (masked under a scaled group), so that
// the check's cost per file and the plain objects' zero cost can be read off.
#include "engine/files/picturecheck.h"
#include "engine/files/rasterimage.h"

#include <benchmark/benchmark.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QString icons = QStringLiteral(TESVIRA_SOURCE_DIR "/examples/icons.svg");

RasterImage disc(int size, int shift)
{
    std::vector<std::uint8_t> rgba(static_cast<size_t>(size) * size * 4, 0);
    const double r = size * 0.4;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x - size / 2.0 - shift;
            const double dy = y - size / 2.0;
            if (dx * dx + dy * dy > r * r)
                continue;
            std::uint8_t *p = &rgba[(static_cast<size_t>(y) * size + x) * 4];
            p[0] = 50;
            p[1] = 100;
            p[2] = 200;
            p[3] = 255;
        }
    return RasterImage(size, size, std::move(rgba));
}

void BM_Compare(benchmark::State &state)
{
    const int size = static_cast<int>(state.range(0));
    const RasterImage picture = disc(size, 0);
    const RasterImage drawn = disc(size, 1);
    for (auto _ : state)
        benchmark::DoNotOptimize(PictureCheck::difference(picture, drawn));
    state.SetLabel(QStringLiteral("%1 x %1 px").arg(size).toStdString());
}
BENCHMARK(BM_Compare)->Arg(128)->Arg(512)->Arg(1024)->Unit(benchmark::kMillisecond);

bool run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, args);
    return process.waitForFinished(600000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void BM_GhostscriptPicture(benchmark::State &state)
{
    QTemporaryDir scratch;
    const QString pdf = scratch.filePath("icon1.pdf");
    if (!run("inkscape",
             {icons, "--export-id=icon1", "--export-id-only", "--export-type=pdf", "--export-filename=" + pdf})) {
        state.SkipWithError("Inkscape made no PDF");
        return;
    }
    for (auto _ : state)
        run("gs", {"-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pngalpha", "-r96", "-dTextAlphaBits=4",
                   "-dGraphicsAlphaBits=4", "-sOutputFile=" + scratch.filePath("drawn.png"), pdf});
}
BENCHMARK(BM_GhostscriptPicture)->Unit(benchmark::kMillisecond)->Iterations(10);

// A sheet of masked badges in a group that scales them down: every PDF is checked.
QString masked_sheet(const QString &folder, int count)
{
    QByteArray svg =
        "<svg xmlns='http://www.w3.org/2000/svg' width='2000' height='100'><defs><mask id='m'>"
        "<rect width='80' height='80' fill='#fff'/><circle cx='40' cy='40' r='10'/></mask></defs>"
        "<g transform='scale(0.5)'>";
    for (int i = 0; i < count; ++i)
        svg += "<g id='badge" + QByteArray::number(i) + "' mask='url(#m)' transform='translate("
               + QByteArray::number(i * 90) + ",0)'><rect width='80' height='80' fill='#c33'/></g>";
    svg += "</g></svg>";
    const QString path = folder + "/masked.svg";
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(svg);
    return path;
}

// range(0): 0 plain PDFs, 1 plain PDFs with --verify, 2 PDFs of masked objects (checked).
void BM_RunPdfs(benchmark::State &state)
{
    QTemporaryDir scratch;
    const int kind = static_cast<int>(state.range(0));
    const QString drawing = kind == 2 ? masked_sheet(scratch.path(), 20) : icons;
    const QString pattern = kind == 2 ? QStringLiteral("^badge\\d+$") : QStringLiteral("^icon\\d+$");
    QStringList args{drawing, "-p", pattern, "--pdf", "--colorspace", "rgb", "-q", "-o", scratch.filePath("out")};
    if (kind == 1)
        args << "--verify";
    for (auto _ : state)
        if (!run(TESVIRA_CLI_BINARY, args))
            state.SkipWithError("the run failed");
    state.SetLabel(kind == 0 ? "plain, no check" : kind == 1 ? "plain, --verify" : "masked, checked");
}
BENCHMARK(BM_RunPdfs)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
