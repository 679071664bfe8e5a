#pragma once
// Where every file of a run goes: the outputs the user asked for, under the output folder, and the
// run's own intermediate files, in its temporary folder. Every path a run writes is named here, from
// the formats table.

#include "engine/request/exportrequest.h"

#include <QHash>
#include <QString>
#include <QStringList>

class OutputNames
{
public:
    OutputNames(const ExportRequest &request, const QStringList &ids, const QString &tempdir);

    // The file of format for object id ("out/JPG-CMYK/icon1-CMYK.jpg"); the booklet's and the
    // archive folder's for the whole-run formats.
    QString file(Format format, const QString &id) const;
    QString booklet() const;
    QString archive_folder() const;
    QString archive(const QString &stem) const;
    // The progress text of format's file of id ("icon1-CMYK.pdf"), or of its whole-run file.
    QString progress_text(Format format, const QString &id) const;
    // Inkscape's PDF of the object, whose finishing gives its own progress text ("icon1.pdf").
    QString pdf_progress_text(const QString &id) const;

    // The intermediate files. Inkscape's PDF and EPS and the CMYK page lie in a folder named by the
    // ID's place in the run: two IDs can share a stem, and their pages must not replace each other.
    QString rendered_png(const QString &id) const;
    QString pdf_source(const QString &id) const;
    QString rendered_eps(const QString &id) const;
    QString cmyk_page(const QString &id) const;
    QString ghostscript_folder() const;
    // The name that orders a page in the booklet: the name the page would have as a file of its own.
    QString booklet_order(const QString &id) const;

    // The output a failure label of id stands for, as the user knows it: its file, or its page in the
    // booklet.
    QString output_named(const QString &label, const QString &id) const;
    // reason, told with the output the user asked for in place of the run's temporary file, which is
    // gone when the reasons are read.
    QString reason_for(const QString &label, const QString &id, const QString &reason) const;

private:
    QString in_place_folder(const QString &folder, const QString &id) const;

    const ExportRequest &request;
    const QString tempdir;
    QHash<QString, int> place_of;  // in the run's IDs, from 1
};
