#pragma once
// Where every file of a run goes: the outputs the user asked for, under the output folder, and the
// run's own intermediate files, in its temporary folder. Every path a run writes is named here, from
// the formats table, the request's name template and its scales.

#include "engine/request/exportrequest.h"

#include <QHash>
#include <QString>
#include <QStringList>

class OutputNames
{
public:
    // labels: the objects' own labels by ID; an object without one is named by its ID instead.
    OutputNames(const ExportRequest &request, const QStringList &ids, const QString &tempdir,
                const QHash<QString, QString> &labels = {});

    // 255 bytes is the name limit of every file system an export goes to.
    static constexpr int name_max = 255;

    // The object's ID with every path separator of the platform ("/", and "\" on Windows) replaced by
    // "_": every file of the object is named after it.
    static QString file_stem(const QString &id);
    // text as a name every folder view and terminal shows: file_stem, with every control character
    // (a tab or line break) and line separator made "_", and a leading "." that would hide the file
    // made "_" too.
    static QString visible_name(const QString &text);
    // The booklet's file name: "{visible name of pattern}{suffix}", a stem too long for the name
    // limit cut short (whole characters).
    static QString booklet_file_name(const QString &pattern, const QString &suffix);
    // What is wrong with a name template ("an unknown token {x}"), or nothing.
    static QString template_problem(const QString &name_template);
    // A scale as names and messages show it: "2", "0.5".
    static QString scale_text(double scale);
    // A failure label of a format's file at scale: "png" at 1, "png@2x" otherwise.
    static QString scaled_label(const QString &label, double scale);
    // A failure label of a format's file of an exact pixel size: "png-16".
    static QString sized_label(const QString &label, int pixels);

    const ExportRequest &request() const { return req; }
    // The run's temporary folder, once it exists: the intermediate files' names start with it.
    void use_tempdir(const QString &folder) { tempdir = folder; }

    // The object's label, or its ID when it has none.
    QString label(const QString &id) const;
    // The name every file of id at scale starts with: the template filled in and made a visible
    // name (visible_name); "@2x" follows it at scales other than 1
    // unless the template places {scale} itself.
    // pixels: an exact size, which the name ends with ("-16") unless the template places {size}.
    QString name(const QString &id, double scale = 1, int pixels = 0) const;
    // The names of id at each of the run's scales: every file of the object starts with one.
    QStringList names_of(const QString &id) const;

    // The file of format for object id ("out/JPG-CMYK/icon1-CMYK.jpg"); the booklet's and the
    // archive folder's for the whole-run formats.
    QString file(Format format, const QString &id, double scale = 1, int pixels = 0) const;
    QString booklet() const;
    QString archive_folder() const;
    QString archive(const QString &stem) const;
    // The overview page of the run.
    QString overview() const { return overview_of(req.outputdir); }
    static QString overview_of(const QString &outputdir) { return outputdir + QStringLiteral("/index.html"); }
    // The archive of id: named as its files of scale 1.
    QString archive_of(const QString &id) const;
    // The progress text of format's file of id ("icon1-CMYK.pdf", "icon1@2x.png"), or of its
    // whole-run file.
    QString progress_text(Format format, const QString &id, double scale = 1, int pixels = 0) const;

    // The folder of a platform set in the output folder ("out/android").
    QString screen_folder(Preset preset) const;
    // The name of id's files in a platform set: its usual name as the platform accepts it.
    QString screen_name(Preset preset, const QString &id) const;
    // Where a file of id's platform set goes ("out/ios/icon1.imageset/icon1@2x.png").
    QString screen_file(const ScreenFile &file, const QString &id) const;
    // Its progress text ("icon1 android drawable-hdpi") and failure label ("android drawable-hdpi").
    QString screen_progress(const ScreenFile &file, const QString &id) const;
    static QString screen_label(const ScreenFile &file);
    // The run's own files of id's platform sets, by name ("natural.png", "square-16.png").
    QString screen_rendering(const QString &id, const QString &file) const;

    // Inkscape's PDF of the object, whose finishing gives its own progress text ("icon1.pdf").
    QString pdf_progress_text(const QString &id) const;

    // The intermediate files. Inkscape's PDF and EPS and the CMYK page lie in a folder named by the
    // ID's place in the run: two IDs can share a stem, and their pages must not replace each other.
    QString rendered_png(const QString &id, double scale = 1, int pixels = 0) const;
    QString pdf_source(const QString &id) const;
    QString rendered_eps(const QString &id) const;
    // Inkscape's plain SVG, before the run optimises it into its place.
    QString plain_svg_source(const QString &id) const;
    QString cmyk_page(const QString &id) const;
    QString ghostscript_folder() const;
    // The booklet's pages made in this run, before they join the last booklet's.
    QString booklet_new_pages() const;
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
    QString scale_tag(double scale) const;
    QString temporary_stem(const QString &id) const;

    const ExportRequest req;
    QString tempdir;
    const QHash<QString, QString> labels;
    QHash<QString, int> place_of;   // in the run's IDs, from 1
    QHash<QString, int> number_of;  // {n}: the first place of each ID
    int number_width = 1;
    bool template_has_scale = false;
    bool template_has_size = false;
};
