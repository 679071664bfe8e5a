/*
 * Builds the paths, names and message texts of a run's files from its request, its object IDs and
 * a temporary folder. An output path joins the output folder, a format's sub-folder, the filled-in
 * name template and a suffix; an intermediate path starts with the temporary folder and ignores
 * the template. The constructor numbers the IDs once, and later calls compute their answers from
 * those numbers. Temporary paths follow the latest use_tempdir call, so it has to come before they
 * are used. output_named and reason_for work backwards, from a failure label to the file it stands
 * for.
 */
#include "engine/request/outputnames.h"

#include "engine/error.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Spelled without braces, as template_parts compares only what stands between them. A token added
// here also needs its branch in name, or it would be written out literally.
const QString token_names[] = {QStringLiteral("id"), QStringLiteral("label"), QStringLiteral("n"),
                               QStringLiteral("scale"), QStringLiteral("size")};

// Splits a template into literal text and tokens; a token is returned with its braces.
QStringList template_parts(const QString &name_template, QString *problem)
{
    // "{n}-{id}" comes back as "{n}", "-", "{id}". The braces let name tell the token "{id}" from
    // the plain text "id".
    QStringList parts;
    int at = 0;
    while (at < name_template.size()) {
        const int open = name_template.indexOf(QLatin1Char('{'), at);
        // No further token: the rest is literal text, including a "}" that nothing opened.
        if (open < 0) {
            parts << name_template.mid(at);
            break;
        }
        if (open > at)
            parts << name_template.mid(at, open - at);
        const int close = name_template.indexOf(QLatin1Char('}'), open);
        const QString token = close < 0 ? QString() : name_template.mid(open + 1, close - open - 1);
        // The comparison is exact, so "{}", "{ID}" and "{ id }" are unknown tokens.
        if (close < 0 || std::find(std::begin(token_names), std::end(token_names), token) == std::end(token_names)) {
            if (problem)
                *problem = close < 0 ? QStringLiteral("a \"{\" without its \"}\"")
                                     : QStringLiteral("an unknown token {%1}").arg(token);
            // The parts found so far are dropped, so a faulty template gives an empty list. name
            // passes no problem pointer and would fill in nothing, which is why a template has to
            // pass template_problem first.
            return {};
        }
        parts << name_template.mid(open, close - open + 1);
        at = close + 1;
    }
    return parts;
}

// text cut to at most bytes bytes of UTF-8, whole characters only.
QString cut_to_bytes(QString text, int bytes)
{
    // The size is measured again after each cut because a character takes one to four bytes in
    // UTF-8. An empty text measures 0, so bytes must not be negative for the loop to end.
    while (text.toUtf8().size() > bytes) {
        text.chop(1);
        // Never leave half of a surrogate pair behind.
        if (!text.isEmpty() && QChar(text.back()).isHighSurrogate())
            text.chop(1);
    }
    return text;
}

}  // namespace

OutputNames::OutputNames(const ExportRequest &request, const QStringList &ids, const QString &tempdir,
                         const QHash<QString, QString> &labels)
    : req(request), tempdir(tempdir), labels(labels)
{
    // The two tables differ when an ID is repeated. For a, b, a, c the places are a=3, b=2, c=4,
    // the last place winning, while the numbers are a=1, b=2, c=3, counted over distinct IDs
    // without a gap.
    for (int i = 0; i < ids.size(); ++i) {
        place_of.insert(ids[i], i + 1);
        if (!number_of.contains(ids[i]))
            number_of.insert(ids[i], number_of.size() + 1);
    }
    // {n} is padded to the width of the highest number, so names sort in the run's order: with 12
    // distinct IDs the first is "01".
    number_width = QString::number(std::max(1, static_cast<int>(number_of.size()))).size();
    // Remembered here so that name and scale_tag don't add a scale or size that the template
    // already places.
    template_has_scale = req.name_template.contains(QLatin1String("{scale}"));
    template_has_size = req.name_template.contains(QLatin1String("{size}"));
}

// Different IDs can end up with one stem: "a/b" and "a_b" both give "a_b". Code that needs a path
// of its own for an ID can't rely on the stem alone.
QString OutputNames::file_stem(const QString &id)
{
    QString stem = id;
    stem.replace(QLatin1Char('/'), QLatin1Char('_'));
#ifdef Q_OS_WIN
    stem.replace(QLatin1Char('\\'), QLatin1Char('_'));
#endif
    return stem;
}

QString OutputNames::visible_name(const QString &text)
{
    // IDs, labels and templates alike may hold them: XML allows a tab or a line break in any
    // attribute, and a file name holding one breaks every listing of it one name a line.
    QString name = file_stem(text);
    // Replaces character for character, so the text keeps its length and an empty text stays
    // empty.
    for (QChar &c : name) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line
            || category == QChar::Separator_Paragraph)
            c = QLatin1Char('_');
    }
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

QString OutputNames::booklet_file_name(const QString &pattern, const QString &suffix)
{
    // The suffix is paid for first, so the cut never touches the extension: "-booklet.pdf" takes
    // 12 bytes, which leaves 243 for the stem.
    const QString stem = cut_to_bytes(visible_name(pattern), name_max - suffix.toUtf8().size());
    return stem + suffix;
}

QString OutputNames::template_problem(const QString &name_template)
{
    if (name_template.isEmpty())
        return QStringLiteral("it is empty");
    // Stays empty when the template splits without trouble, and that empty text is the answer for
    // a usable template.
    QString problem;
    template_parts(name_template, &problem);
    return problem;
}

// Twelve significant digits hide the rounding noise of a double: 0.1 + 0.2 is shown as "0.3".
// Format 'g' also drops trailing zeros, so 2.0 is "2".
QString OutputNames::scale_text(double scale) { return QString::number(scale, 'g', 12); }

QString OutputNames::scaled_label(const QString &label, double scale)
{
    // An empty label gives the bare tag, such as "@2x", which output_named uses to recognise a
    // scale at the end of a label.
    return scale == 1 ? label : label + QLatin1Char('@') + scale_text(scale) + QLatin1Char('x');
}

QString OutputNames::sized_label(const QString &label, int pixels)
{
    // 0 pixels stands for "no exact size" here and in the other methods that take pixels.
    return pixels == 0 ? label : label + QLatin1Char('-') + QString::number(pixels);
}

QString OutputNames::label(const QString &id) const
{
    // A missing label and an empty one both read as empty here, so both fall back to the ID.
    const QString own = labels.value(id);
    return own.isEmpty() ? id : own;
}

QString OutputNames::scale_tag(double scale) const
{
    return scale == 1 || template_has_scale ? QString() : QLatin1Char('@') + scale_text(scale) + QLatin1Char('x');
}

QString OutputNames::name(const QString &id, double scale, int pixels) const
{
    // A size is tagged after the scale, and only if the template has no {size}: "icon1" at 16
    // pixels becomes "icon1-16".
    const QString size_tag = pixels == 0 || template_has_size ? QString() : QLatin1Char('-') + QString::number(pixels);
    // The usual template costs nothing and keeps the names runs have always made.
    if (req.name_template == QLatin1String("{id}"))
        return visible_name(id) + scale_tag(scale) + size_tag;
    QString made;
    // The template is split before anything is filled in, so an ID or label that itself holds
    // "{n}" goes in as it is and is not expanded again.
    for (const QString &part : template_parts(req.name_template, nullptr)) {
        if (part == QLatin1String("{id}"))
            made += id;
        else if (part == QLatin1String("{label}"))
            made += label(id);
        else if (part == QLatin1String("{n}"))
            made += QStringLiteral("%1").arg(number_of.value(id), number_width, 10, QLatin1Char('0'));
        else if (part == QLatin1String("{scale}"))
            made += scale_text(scale);
        else if (part == QLatin1String("{size}"))
            // A file without an exact size is named by its scale's resolution: "96" at 96 dpi.
            made += pixels == 0 ? QString::number(req.dpi_at(scale)) : QString::number(pixels);
        else
            made += part;
    }
    // Cleaning comes after filling in, so a "/" from a label or from the template becomes "_" too:
    // "{id}/{n}" makes one file name, not a sub-folder. The leading dot is also judged on the
    // finished text.
    return visible_name(made) + scale_tag(scale) + size_tag;
}

QStringList OutputNames::names_of(const QString &id) const
{
    QStringList made;
    // Scales come first, in the request's order, then the exact sizes, which are named at scale 1.
    for (const double scale : req.scales)
        made << name(id, scale);
    for (const int pixels : req.sizes)
        made << name(id, 1, pixels);
    return made;
}

QString OutputNames::file(Format format, const QString &id, double scale, int pixels) const
{
    const FormatRow &row = req.row(format);
    // The booklet ignores the ID, scale and pixels; the ZIP below uses only the ID.
    if (format == Format::Booklet)
        return booklet();
    if (format == Format::Zip)
        return archive_of(id);
    return req.outputdir + QLatin1Char('/') + QLatin1String(row.folder) + QLatin1Char('/') + name(id, scale, pixels)
           + QLatin1String(row.suffix);
}

// Uses scale 1 and no exact size whatever the request holds, so an object has one archive even if
// its files come in several scales.
QString OutputNames::archive_of(const QString &id) const { return archive(name(id)); }

QString OutputNames::booklet() const
{
    const FormatRow &row = req.row(Format::Booklet);
    return req.outputdir + QLatin1Char('/') + QLatin1String(row.folder) + QLatin1Char('/')
           + booklet_file_name(req.pattern, QLatin1String(row.suffix));
}

QString OutputNames::archive_folder() const
{
    return req.outputdir + QLatin1Char('/') + QLatin1String(req.row(Format::Zip).folder);
}

QString OutputNames::archive(const QString &stem) const
{
    return archive_folder() + QLatin1Char('/') + stem + QLatin1String(req.row(Format::Zip).suffix);
}

QString OutputNames::progress_text(Format format, const QString &id, double scale, int pixels) const
{
    const FormatRow &row = req.row(format);
    // The booklet's own file name: the pattern as it can stand in a folder.
    if (format == Format::Booklet)
        return booklet_file_name(req.pattern, QLatin1String(row.suffix));
    // The archives are told together by their folder, so the ID plays no part.
    if (format == Format::Zip)
        return archive_folder();
    // Told by ID, as every message of a run is; a scaled file says which size it is.
    QString size = scale == 1 ? QString() : QLatin1Char('@') + scale_text(scale) + QLatin1Char('x');
    if (pixels != 0)
        size += QLatin1Char('-') + QString::number(pixels);
    // A row without progress text of its own, such as the RGB PDF, gives only the ID and size
    // here; RunOutputs takes pdf_progress_text for it instead.
    return id + size + QLatin1String(row.progress ? row.progress : "");
}

QString OutputNames::screen_folder(Preset preset) const
{
    return req.outputdir + QLatin1Char('/') + screensets::key(preset);
}

QString OutputNames::screen_name(Preset preset, const QString &id) const
{
    // The template is filled in first and the result is then adapted to the platform, so the
    // platform's rules have the last word.
    return screensets::resource_name(preset, name(id));
}

QString OutputNames::screen_file(const ScreenFile &file, const QString &id) const
{
    const QString folder = screen_folder(file.preset);
    const QString stem = screen_name(file.preset, id);
    switch (file.preset) {
    case Preset::Android:
        return folder + QStringLiteral("/res/") + file.place + QLatin1Char('/') + stem + QStringLiteral(".png");
    case Preset::Ios: {
        const QString set = folder + QLatin1Char('/') + stem + QStringLiteral(".imageset/");
        return set
               + (file.kind == ScreenFile::Kind::Contents ? file.place : stem + file.place + QStringLiteral(".png"));
    }
    case Preset::Favicon: return folder + QLatin1Char('/') + stem + QLatin1Char('/') + file.place;
    }
    return QString();
}

QString OutputNames::screen_label(const ScreenFile &file)
{
    // An empty place is shown as "@1x", so the label doesn't end in a blank. output_named compares
    // with this same text to find the file again.
    return screensets::key(file.preset) + QLatin1Char(' ')
           + (file.place.isEmpty() ? QStringLiteral("@1x") : file.place);
}

QString OutputNames::screen_progress(const ScreenFile &file, const QString &id) const
{
    return id + QLatin1Char(' ') + screen_label(file);
}

QString OutputNames::screen_rendering(const QString &id, const QString &file) const
{
    return in_place_folder(QStringLiteral("screens"), id) + QLatin1Char('/') + file;
}

QString OutputNames::pdf_progress_text(const QString &id) const { return id + QStringLiteral(".pdf"); }

QString OutputNames::in_place_folder(const QString &folder, const QString &id) const
{
    // Places start at 1, so an ID that is not in the run would get the folder "0".
    return tempdir + QLatin1Char('/') + folder + QLatin1Char('/') + QString::number(place_of.value(id));
}

QString OutputNames::temporary_stem(const QString &id) const
{
    // Named after the object for whoever reads the log, but within the name limit whatever the ID's
    // length: a cut stem ends with the object's place, and no stem left whole is as long.
    constexpr int room = name_max - 32;
    const QString stem = file_stem(id);
    if (stem.toUtf8().size() <= room)
        return stem;
    // At most 223 bytes of stem, a dash and up to ten digits of place make 234, which leaves 21 of
    // the 255 bytes for an ending such as "@2x.png" or "-cmyk.pdf".
    return cut_to_bytes(stem, room) + QLatin1Char('-') + QString::number(place_of.value(id));
}

QString OutputNames::rendered_png(const QString &id, double scale, int pixels) const
{
    QString size = scale == 1 ? QString() : QLatin1Char('@') + scale_text(scale) + QLatin1Char('x');
    // Written "-16px", unlike the "-16" of an output name.
    if (pixels != 0)
        size += QStringLiteral("-%1px").arg(pixels);
    return tempdir + QLatin1Char('/') + temporary_stem(id) + size + QStringLiteral(".png");
}

QString OutputNames::pdf_source(const QString &id) const
{
    return in_place_folder(QStringLiteral("pdf"), id) + QLatin1Char('/') + temporary_stem(id) + QStringLiteral(".pdf");
}

QString OutputNames::rendered_eps(const QString &id) const
{
    // Shares the "pdf" folder of the object with pdf_source; the extension keeps the two files
    // apart.
    return in_place_folder(QStringLiteral("pdf"), id) + QLatin1Char('/') + temporary_stem(id) + QStringLiteral(".eps");
}

QString OutputNames::plain_svg_source(const QString &id) const
{
    return in_place_folder(QStringLiteral("svg"), id) + QLatin1Char('/') + file_stem(id) + QStringLiteral(".svg");
}

QString OutputNames::cmyk_page(const QString &id) const
{
    return in_place_folder(QStringLiteral("cmyk-pages"), id) + QLatin1Char('/') + temporary_stem(id)
           + QStringLiteral("-cmyk.pdf");
}

QString OutputNames::ghostscript_folder() const { return tempdir + QStringLiteral("/ghostscript"); }

QString OutputNames::booklet_new_pages() const { return tempdir + QStringLiteral("/booklet/new-pages.pdf"); }

QString OutputNames::booklet_order(const QString &id) const
{
    // Built from the ID and not from the name template, so changing the template leaves the order
    // of the pages alone.
    return file_stem(id) + (req.in_cmyk() ? QStringLiteral("-cmyk.pdf") : QStringLiteral(".pdf"));
}

QString OutputNames::output_named(const QString &label, const QString &id) const
{
    // Asked first because a page is no file of its own: the text names the object and the booklet
    // it belongs to.
    if (label == QLatin1String(req.row(Format::Booklet).failure))
        return QStringLiteral("the page of %1 in %2").arg(id, booklet());
    // "png@2x" stands for the PNG of scale 2.
    QString base = label;
    double scale = 1;
    int pixels = 0;
    // Takes the size off the end of the label: with scale 2 in the request, "png@2x" becomes base
    // "png" and scale 2. Scale 1 is passed over because its tag is empty, and a label always ends
    // with an empty text.
    for (const double each : req.scales) {
        if (each != 1 && label.endsWith(scaled_label(QString(), each))) {
            base = label.left(label.size() - scaled_label(QString(), each).size());
            scale = each;
        }
    }
    // The dash is part of the match, so size 6 is not found at the end of "png-16".
    for (const int each : req.sizes) {
        if (label.endsWith(sized_label(QString(), each))) {
            base = label.left(label.size() - sized_label(QString(), each).size());
            pixels = each;
        }
    }
    // The base is looked up among the formats that write one file per object, which leaves out the
    // booklet and the ZIP.
    for (const Format format : formats::all())
        if (req.row(format).object_file && base == QLatin1String(req.row(format).failure))
            return file(format, id, scale, pixels);
    // Compares the whole label, not the base, so it doesn't matter if a platform label's ending
    // was taken for a scale above.
    for (const Preset preset : req.presets)
        for (const ScreenFile &each : screensets::files(preset))
            if (label == screen_label(each))
                return screen_file(each, id);
    // A label that matches nothing is still told by its object.
    return id;
}

QString OutputNames::reason_for(const QString &label, const QString &id, const QString &reason) const
{
    struct Temporary {
        QString path;
        QString told_as;
    };
    // Lists the temporary paths an object's failure could mention, each with the words to show in
    // its place. They are computed from the current temporary folder, so it must be the one in use
    // when the reason was written.
    QList<Temporary> temporaries;
    for (const double scale : req.scales)
        temporaries.append({rendered_png(id, scale), QStringLiteral("the rendered PNG")});
    for (const int pixels : req.sizes)
        temporaries.append({rendered_png(id, 1, pixels), QStringLiteral("the rendered PNG")});
    temporaries.append({pdf_source(id), QStringLiteral("the rendered PDF")});
    temporaries.append({cmyk_page(id), QStringLiteral("the CMYK page")});
    temporaries.append({rendered_eps(id), QStringLiteral("the rendered EPS")});
    temporaries.append({plain_svg_source(id), QStringLiteral("the rendered SVG")});
    // The first path found in the reason decides: its occurrences are replaced and the sentence is
    // returned, as in "Cannot make out/PNG/icon1.png: ... the rendered PNG ...".
    for (const Temporary &temporary : temporaries) {
        if (!reason.contains(temporary.path))
            continue;
        QString told = reason;
        told.replace(temporary.path, temporary.told_as);
        return QStringLiteral("Cannot make ") + output_named(label, id) + QStringLiteral(": ") + told;
    }
    // A reason that mentions none of these paths is passed on unchanged, without the "Cannot make"
    // opening.
    return reason;
}
