/*
 * Turns the list of a run's outputs and the record of how the run went into one HTML page,
 * returned as bytes and not written here. html() puts settings_part() and run_part() into the
 * header, then adds one card() for each entry of the outputs' IDs. Each part returns finished
 * markup that the next level appends as it is, so outside text has to pass through escaped() where
 * it enters the markup. The rendered PNGs must still be on disk when html() is called: cards read
 * their sizes there, and without a size a card shows no picture.
 */
#include "engine/run/overviewpage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// The box every picture is fitted into, in CSS pixels.
constexpr int picture_box = 160;

// Reaches the page through QLatin1String, so it has to stay plain ASCII: a UTF-8 character in it
// would come out as several wrong ones. The picture strip is 170px high, so that a picture fitted
// into picture_box (160) has room in it; in a card too narrow for the picture, max-width shrinks
// it and height:auto keeps its proportions.
const char style[] = R"(
*{box-sizing:border-box}
body{margin:0;padding:1rem;font:15px/1.4 sans-serif;color:#222;background:#f4f4f4}
h1{font-size:1.3rem;margin:0 0 .5rem}
dl.settings{display:grid;grid-template-columns:max-content 1fr;gap:.1rem 1rem;margin:0 0 .8rem}
dl.settings dt{font-weight:bold}
dl.settings dd{margin:0;overflow-wrap:anywhere}
.notes li{margin:.2rem 0}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(13rem,1fr));gap:.8rem;padding:0;margin:0}
.card{background:#fff;border:1px solid #ccc;border-radius:6px;padding:.6rem;overflow-wrap:anywhere}
.card.failed{border:2px solid #c00;background:#fff4f4}
.card.warned{border-left:6px solid #d90}
.picture{display:flex;align-items:center;justify-content:center;height:170px;
 background:repeating-conic-gradient(#eee 0 25%,#fff 0 50%) 0 0/16px 16px}
.picture img{max-width:100%;height:auto}
.nopicture{color:#777}
.card h2{font-size:1rem;margin:.4rem 0 0;font-family:monospace}
.card p{margin:.1rem 0;color:#555}
.card ul{padding-left:1.1rem;margin:.3rem 0}
.failure{color:#c00}
.warning{color:#a60}
.remark{font-weight:bold}
)";

// text is markup and goes in unchanged, so callers escape what they put into it. It is appended
// after arg() has run, so a percent sign in it is never taken for a place marker.
QString item(const QString &text, const QString &css_class = QString())
{
    return (css_class.isEmpty() ? QStringLiteral("<li>") : QStringLiteral("<li class=\"%1\">").arg(css_class)) + text
           + QStringLiteral("</li>\n");
}

// Both texts go in with one arg() call, which replaces the markers in a single pass: a reason that
// itself holds "%1" is shown as it stands.
QString failure_text(const ExportFailure &failure)
{
    return QStringLiteral("<span class=\"remark\">%1 failed:</span> %2")
        .arg(OverviewPage::escaped(failure.format), OverviewPage::escaped(failure.reason));
}

}  // namespace

// outputs, request and names are kept as references, so what they refer to has to live as long as
// the page; run is moved in and belongs to it. The set ids holds an ID that stands twice once.
// run_part() uses it to count objects with failures and to tell an object's failure from one of
// the whole run.
OverviewPage::OverviewPage(const RunOutputs &outputs, Run run)
    : outputs(outputs), request(outputs.request()), names(outputs.names()), run(std::move(run))
{
    for (const QString &id : outputs.ids())
        ids.insert(id);
}

// Replaces both kinds of quote, so the result fits an attribute in either. The text is read once
// and the result is never read again, so the ampersand of an inserted entity is not escaped a
// second time; calling this on text already escaped would do just that.
QString OverviewPage::escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': out += QLatin1String("&amp;"); break;
        case '<': out += QLatin1String("&lt;"); break;
        case '>': out += QLatin1String("&gt;"); break;
        case '"': out += QLatin1String("&quot;"); break;
        case '\'': out += QLatin1String("&#39;"); break;
        default: out += c;
        }
    }
    return out;
}

QString OverviewPage::href(const QString &path) const
{
    // The slash is exempt from the encoding, so the folders of the path stay apart. With the
    // output folder /out, the file /out/png/a b.png becomes png/a%20b.png. The encoded text is
    // ASCII, so fromLatin1() loses nothing.
    const QString relative = QDir(request.outputdir).relativeFilePath(path);
    return escaped(QString::fromLatin1(QUrl::toPercentEncoding(relative, "/")));
}

bool OverviewPage::png_size(const QString &path, int *width, int *height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // 24 bytes reach just to the end of the height: 8 of signature, 4 of chunk length, the chunk
    // type at 12, the width at 16 and the height at 20. A shorter file is refused before any of
    // these is read.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return false;
    // PNG stores its numbers with the highest byte first. The bytes are read as unsigned because a
    // plain char may be signed, and a byte from 0x80 up would then spoil the sum. The bytes 00 00
    // 01 90 give 256 + 144 = 400.
    const auto number = [&head](int at) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(head.constData() + at);
        return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) | bytes[3];
    };
    *width = static_cast<int>(number(16));
    *height = static_cast<int>(number(20));
    // A number too large for int turns negative and is refused here along with zero. The two
    // results are already written by then, so a caller has to go by the return value.
    return *width > 0 && *height > 0;
}

QStringList OverviewPage::files_of(const QString &id) const
{
    // An ID that stands twice has its files listed once.
    QStringList files;
    // A file is listed only when the run made it, which is decided by comparing path texts: made
    // has to hold the paths spelled as the outputs spell them. The list keeps the order of the
    // outputs.
    for (const RunOutput &output : outputs.all())
        if (output.object == id
            && (output.kind == RunOutput::Kind::File || output.kind == RunOutput::Kind::Archive
                || output.kind == RunOutput::Kind::Screen)
            && run.made.contains(output.path) && !files.contains(output.path))
            files << output.path;
    return files;
}

QString OverviewPage::picture(const QString &id, int width, int height) const
{
    // The first raster file of the run's first size; the browser reads each of them.
    QString source;
    // The order is the preference: PNG before WebP before JPG, and the first one both asked for
    // and made is taken. front() needs at least one scale, which RequestCheck demands of a
    // request.
    for (const Format format : {Format::Png, Format::Webp, Format::Jpg}) {
        const QString file = names.file(format, id, request.scales.front());
        if (request.has(format) && run.made.contains(file)) {
            source = href(file);
            break;
        }
    }
    // A run without raster files rendered a PNG for this page alone: it goes into the page, so the
    // output folder holds only what the user asked for and the archives take nothing extra.
    if (source.isEmpty() && !request.formats.any_in(Stage::Raster, request.colourspace)) {
        // If the PNG cannot be opened, source stays empty and the card says so below, without
        // failing the page.
        QFile png(names.rendered_png(id));
        if (png.open(QIODevice::ReadOnly))
            source = QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.readAll().toBase64());
    }
    // Width and height are 0 when card() found no readable PNG, and then no picture is shown even
    // if a file was made. The strip keeps its place, so the cards still line up.
    if (source.isEmpty() || width <= 0 || height <= 0)
        return QStringLiteral("<div class=\"picture\"><span class=\"nopicture\">No picture</span></div>\n");
    // Fitted into the box, never enlarged: the browser reserves the space before it loads the file.
    const double fit = std::min(1.0, double(picture_box) / std::max(width, height));
    // A picture of 400 by 100 has fit 160/400 = 0.4 and is shown at 160 by 40; one of 64 by 32 has
    // fit 1 and keeps its size. At 1000 by 2 the height comes to 0.32 and rounds to 0, which the
    // lower bound lifts to 1 so that the picture does not vanish.
    const int shown_width = std::max(1, static_cast<int>(std::lround(width * fit)));
    const int shown_height = std::max(1, static_cast<int>(std::lround(height * fit)));
    // All four texts go in with one arg() call. In a chain of calls, the "%20" of an encoded space
    // in source would be read as another place marker.
    return QStringLiteral(
               "<div class=\"picture\"><img src=\"%1\" loading=\"lazy\" width=\"%2\" height=\"%3\" "
               "alt=\"%4\" /></div>\n")
        .arg(source, QString::number(shown_width), QString::number(shown_height), escaped(id));
}

// place makes the element's id, so an ID that stands twice in the drawing still gives two distinct
// elements. Both cards then show the same files, failures and warnings, since these are looked up
// by ID.
QString OverviewPage::card(int place, const QString &id) const
{
    // The PNGs rendered at each size, as the raster stage left them; without one, the page's own.
    const bool raster = request.formats.any_in(Stage::Raster, request.colourspace);
    const std::vector<double> scales = raster ? request.scales : std::vector<double>{1};
    QStringList sizes;
    int width = 0;
    int height = 0;
    for (const double scale : scales) {
        int w = 0;
        int h = 0;
        if (!png_size(names.rendered_png(id, scale), &w, &h))
            continue;
        // The first readable PNG gives the picture its size, and an empty list of sizes is the
        // sign that none came before. A PNG that is missing or unreadable is passed over, so the
        // next scale can step in.
        if (sizes.isEmpty()) {
            width = w;
            height = h;
        }
        sizes << QStringLiteral("%1 × %2 px").arg(w).arg(h)
                     + (scale == 1 ? QString() : QStringLiteral(" @%1x").arg(OutputNames::scale_text(scale)));
    }

    ExportFailureList failures;
    for (const ExportFailure &failure : run.failures)
        if (failure.id == id)
            failures << failure;
    QStringList warnings;
    // The selection names objects in double quotes; what is found of one object starts with its name.
    const QString quoted = QLatin1Char('"') + id + QLatin1Char('"');
    const QString named = QLatin1Char('\'') + id + QLatin1Char('\'');
    // The quotes are part of what is searched for, so a warning about "rect10" is not taken for
    // one about rect1. The double-quoted name may stand anywhere in the warning, the single-quoted
    // one only at its start.
    for (const QString &warning : run.warnings)
        if (warning.contains(quoted) || warning.startsWith(named))
            warnings << warning;

    QStringList classes{QStringLiteral("card")};
    if (!failures.isEmpty())
        classes << QStringLiteral("failed");
    if (!warnings.isEmpty())
        classes << QStringLiteral("warned");
    QString html =
        QStringLiteral("<article class=\"%1\" id=\"object-%2\">\n").arg(classes.join(QLatin1Char(' '))).arg(place);
    html += picture(id, width, height);
    html += QStringLiteral("<h2>%1</h2>\n").arg(escaped(id));
    // A label equal to the ID would only repeat the heading.
    if (names.label(id) != id)
        html += QStringLiteral("<p class=\"label\">%1</p>\n").arg(escaped(names.label(id)));
    if (!sizes.isEmpty())
        html += QStringLiteral("<p class=\"size\">%1</p>\n").arg(sizes.join(QLatin1String(", ")));
    const QStringList files = files_of(id);
    if (!files.isEmpty()) {
        html += QStringLiteral("<ul class=\"files\">\n");
        // The address is encoded by href() and the visible name only escaped, so the reader sees
        // the path as it is on disk.
        for (const QString &file : files)
            html += item(QStringLiteral("<a href=\"%1\">%2</a>")
                             .arg(href(file), escaped(QDir(request.outputdir).relativeFilePath(file))));
        html += QStringLiteral("</ul>\n");
    }
    if (!failures.isEmpty() || !warnings.isEmpty()) {
        html += QStringLiteral("<ul class=\"notes\">\n");
        for (const ExportFailure &failure : failures)
            html += item(failure_text(failure), QStringLiteral("failure"));
        for (const QString &warning : warnings)
            html += item(QStringLiteral("<span class=\"remark\">Warning:</span> ") + escaped(warning),
                         QStringLiteral("warning"));
        html += QStringLiteral("</ul>\n");
    }
    return html + QStringLiteral("</article>\n");
}

QString OverviewPage::settings_part() const
{
    // Listed in message_order(), so the page shows the formats in the same order however they were
    // asked for.
    QStringList formats;
    for (const Format format : formats::message_order())
        if (request.has(format))
            formats << QLatin1String(request.row(format).name);
    QList<QPair<QString, QString>> rows{
        {QStringLiteral("Drawing"), request.inputfile},
        {QStringLiteral("ID pattern"), request.pattern},
        {QStringLiteral("Formats"), formats.join(QLatin1String(", "))},
        {QStringLiteral("Colours"), request.in_cmyk() ? QStringLiteral("CMYK") : QStringLiteral("RGB")},
        {QStringLiteral("Resolution"), QStringLiteral("%1 dpi").arg(request.dpi)},
        {QStringLiteral("Sizes"), ExportRequest::scales_text(request.scales)},
        {QStringLiteral("File names"), request.name_template},
        {QStringLiteral("Quality"), QString::number(request.quality)},
        {QStringLiteral("Started"), run.started.toString(Qt::ISODate)},
        {QStringLiteral("Took"), QStringLiteral("%1 s").arg(run.seconds, 0, 'f', 1)},
    };
    // The two optional rows go in by position, the higher one first. Position 6 is right after
    // Sizes and position 3 right after Formats. The other way round, the new row at 3 would move
    // Sizes to 6, and the pixel sizes would land before it.
    if (!request.sizes.empty())
        rows.insert(6, {QStringLiteral("Pixel sizes"), ExportRequest::sizes_text(request.sizes)});
    QStringList presets;
    for (const Preset preset : request.presets)
        presets << screensets::key(preset);
    if (!presets.isEmpty())
        rows.insert(3, {QStringLiteral("Platform sets"), presets.join(QLatin1String(", "))});
    QString html = QStringLiteral("<dl class=\"settings\">\n");
    // The names of the rows are literals from above, so only the values need escaping.
    for (const auto &row : rows)
        html += QStringLiteral("<dt>%1</dt><dd>%2</dd>\n").arg(row.first, escaped(row.second));
    return html + QStringLiteral("</dl>\n");
}

QString OverviewPage::run_part() const
{
    int failed_objects = 0;
    // Goes over the set and stops at the first match, so an object with several failures counts
    // once.
    for (const QString &id : ids)
        if (std::any_of(run.failures.cbegin(), run.failures.cend(),
                        [&id](const ExportFailure &failure) { return failure.id == id; }))
            ++failed_objects;
    QString html =
        QStringLiteral("<p>%1 objects, %2 with failures.</p>\n").arg(outputs.ids().size()).arg(failed_objects);

    QStringList notes;
    const QString booklet = names.booklet();
    // A booklet that was asked for but not made gets no link, as the link would lead nowhere.
    if (request.has(Format::Booklet) && run.made.contains(booklet))
        notes << item(QStringLiteral("Booklet: <a href=\"%1\">%2</a>")
                          .arg(href(booklet), escaped(QDir(request.outputdir).relativeFilePath(booklet))));
    // The whole-run steps fail under their own names, not an object's.
    for (const ExportFailure &failure : run.failures)
        if (!ids.contains(failure.id))
            notes << item(escaped(failure.id) + QLatin1Char(' ') + failure_text(failure), QStringLiteral("failure"));
    // Every warning is listed here, also those a card repeats, so one that names no object is
    // still shown.
    for (const QString &warning : run.warnings)
        notes << item(QStringLiteral("<span class=\"remark\">Warning:</span> ") + escaped(warning),
                      QStringLiteral("warning"));
    // Each item ends with its own line break, so they are joined with nothing between. Without
    // notes the list is left out.
    if (!notes.isEmpty())
        html += QStringLiteral("<ul class=\"notes\">\n") + notes.join(QString()) + QStringLiteral("</ul>\n");
    return html;
}

QByteArray OverviewPage::html() const
{
    QString html = QStringLiteral(
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\" />\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n");
    html +=
        QStringLiteral("<title>%1 – Tesvira overview</title>\n").arg(escaped(QFileInfo(request.inputfile).fileName()));
    html += QStringLiteral("<style>") + QLatin1String(style) + QStringLiteral("</style>\n</head>\n<body>\n<header>\n");
    html += QStringLiteral("<h1>Overview of %1</h1>\n").arg(escaped(QFileInfo(request.inputfile).fileName()));
    html += settings_part() + run_part() + QStringLiteral("</header>\n<main class=\"cards\">\n");
    // The places count from 1, in the order of the outputs' IDs.
    for (int i = 0; i < outputs.ids().size(); ++i)
        html += card(i + 1, outputs.ids()[i]);
    html += QStringLiteral("</main>\n</body>\n</html>\n");
    // The bytes have to match the charset named in the head; the page holds characters outside
    // ASCII even when the drawing's names do not.
    return html.toUtf8();
}
