/*
 * Composes the paths, progress texts and failure wording of a run as plain strings, without
 * touching the disk. Output paths join the output folder with a format row's folder and suffix;
 * intermediate paths start from tempdir. reason_for calls the same path functions to recognise a
 * temporary file in an error text, so a changed path stays recognised. The request is held by
 * reference and must outlive this object.
 */
#include "engine/run/outputnames.h"

#include "engine/files/objectfiles.h"

#include <QFileInfo>

using objectfiles::file_stem;

OutputNames::OutputNames(const ExportRequest &request, const QStringList &ids, const QString &tempdir)
    : request(request), tempdir(tempdir)
{
    // Places start at 1, so the 0 that a lookup gives for an unknown ID matches no object. An ID
    // listed twice keeps its last place.
    for (int i = 0; i < ids.size(); ++i)
        place_of.insert(ids[i], i + 1);
}

QString OutputNames::file(Format format, const QString &id) const
{
    const FormatRow &row = request.row(format);
    if (format == Format::Booklet)
        return booklet();
    // For the archive format this is the archive named after the ID's stem, not the folder that
    // progress_text gives.
    if (format == Format::Zip)
        return archive(file_stem(id));
    return request.outputdir + QLatin1Char('/') + QLatin1String(row.folder) + QLatin1Char('/') + file_stem(id)
           + QLatin1String(row.suffix);
}

QString OutputNames::booklet() const
{
    const FormatRow &row = request.row(Format::Booklet);
    return request.outputdir + QLatin1Char('/') + QLatin1String(row.folder) + QLatin1Char('/')
           + objectfiles::booklet_file_name(request.pattern, QLatin1String(row.suffix));
}

QString OutputNames::archive_folder() const
{
    return request.outputdir + QLatin1Char('/') + QLatin1String(request.row(Format::Zip).folder);
}

QString OutputNames::archive(const QString &stem) const
{
    return archive_folder() + QLatin1Char('/') + stem + QLatin1String(request.row(Format::Zip).suffix);
}

QString OutputNames::progress_text(Format format, const QString &id) const
{
    const FormatRow &row = request.row(format);
    if (format == Format::Booklet)
        return request.pattern + QLatin1String(row.suffix);
    if (format == Format::Zip)
        return archive_folder();
    // The text uses the ID itself, not its file stem; a row without a progress suffix gives the ID
    // alone.
    return id + QLatin1String(row.progress ? row.progress : "");
}

QString OutputNames::pdf_progress_text(const QString &id) const { return id + QStringLiteral(".pdf"); }

QString OutputNames::in_place_folder(const QString &folder, const QString &id) const
{
    // The third ID's PDF folder is tempdir/pdf/3, whatever its stem.
    return tempdir + QLatin1Char('/') + folder + QLatin1Char('/') + QString::number(place_of.value(id));
}

QString OutputNames::rendered_png(const QString &id) const
{
    // This path has no place folder, so IDs with one stem share it, and their tasks must not
    // overlap while one of them uses the file.
    return tempdir + QLatin1Char('/') + file_stem(id) + QStringLiteral(".png");
}

QString OutputNames::pdf_source(const QString &id) const
{
    return in_place_folder(QStringLiteral("pdf"), id) + QLatin1Char('/') + file_stem(id) + QStringLiteral(".pdf");
}

QString OutputNames::rendered_eps(const QString &id) const
{
    // The EPS shares the PDF's folder and differs from it only in the suffix.
    return in_place_folder(QStringLiteral("pdf"), id) + QLatin1Char('/') + file_stem(id) + QStringLiteral(".eps");
}

QString OutputNames::cmyk_page(const QString &id) const
{
    return in_place_folder(QStringLiteral("cmyk-pages"), id) + QLatin1Char('/') + file_stem(id)
           + QStringLiteral("-cmyk.pdf");
}

QString OutputNames::ghostscript_folder() const { return tempdir + QStringLiteral("/ghostscript"); }

QString OutputNames::booklet_order(const QString &id) const
{
    // The suffix can change the order. Compared character by character, "icon-z.pdf" comes before
    // "icon.pdf", but "icon-z-cmyk.pdf" comes after "icon-cmyk.pdf".
    return file_stem(id) + (request.in_cmyk() ? QStringLiteral("-cmyk.pdf") : QStringLiteral(".pdf"));
}

QString OutputNames::output_named(const QString &label, const QString &id) const
{
    // The booklet is tested first because its label stands for one object's page, not for a file
    // of that object.
    if (label == QLatin1String(request.row(Format::Booklet).failure))
        return QStringLiteral("the page of %1 in %2").arg(id, booklet());
    for (const Format format : formats::all())
        if (request.row(format).object_file && label == QLatin1String(request.row(format).failure))
            return file(format, id);
    // A label that matches no row still names the object.
    return id;
}

QString OutputNames::reason_for(const QString &label, const QString &id, const QString &reason) const
{
    struct Temporary {
        QString path;
        QString told_as;
    };
    const Temporary temporaries[] = {
        {rendered_png(id), QStringLiteral("the rendered PNG")},
        {pdf_source(id), QStringLiteral("the rendered PDF")},
        {cmyk_page(id), QStringLiteral("the CMYK page")},
        {rendered_eps(id), QStringLiteral("the rendered EPS")},
    };
    // The first temporary path found in the reason decides, and only that path is replaced. With
    // label and ID standing for out/JPG-CMYK/icon1-CMYK.jpg, "cannot read T/icon1.png" in
    // temporary folder T becomes "Cannot make out/JPG-CMYK/icon1-CMYK.jpg: cannot read the
    // rendered PNG".
    for (const Temporary &temporary : temporaries) {
        if (!reason.contains(temporary.path))
            continue;
        QString told = reason;
        told.replace(temporary.path, temporary.told_as);
        return QStringLiteral("Cannot make ") + output_named(label, id) + QStringLiteral(": ") + told;
    }
    // A reason that names none of these files, such as "cancelled", passes through unchanged.
    return reason;
}
