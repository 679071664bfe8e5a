/*
 * Plans a run as one list of outputs, built in the constructor: what is rendered, written and
 * archived for an object, in which stage and with which messages. The objects come first, in the
 * order of their IDs, followed by the booklet and the archive folder, which belong to the whole
 * run. Later queries scan this list and hand out positions in it. clashes and long_names search
 * its paths for names that can't be used; check_names turns what they find into an exception,
 * name_problems into a short text per object.
 */
#include "engine/request/runoutputs.h"

#include "engine/error.h"

#include <QDir>
#include <QPair>
#include <QSet>

#include <algorithm>
#include <utility>

RunOutputs::RunOutputs(const ExportRequest &request, const QStringList &ids, const QHash<QString, QString> &labels,
                       const QString &tempdir)
    : ids_(ids), labels_(labels), names_(request, ids, tempdir, labels)
{
    // An object's platform files follow its own files directly. An ID given twice is planned
    // twice, which clashes doesn't count as a conflict.
    for (const QString &id : ids) {
        plan_object(id);
        plan_screens(id);
    }
    for (const Format format : request.formats.list()) {
        const FormatRow &row = request.row(format);
        // Lets only the booklet and the ZIP through; the other formats were planned per object
        // above.
        if (row.object_file || (format != Format::Booklet && format != Format::Zip))
            continue;
        RunOutput whole;
        whole.kind = RunOutput::Kind::Whole;
        whole.format = format;
        whole.row = &row;
        whole.stage = row.stage;
        // For the ZIP this is the folder, because the archives themselves are planned per object
        // in plan_object.
        whole.path = format == Format::Booklet ? names_.booklet() : names_.archive_folder();
        // The ID can be empty, as progress_text doesn't use it for these two formats.
        whole.progress = names_.progress_text(format, QString());
        whole.failure = QLatin1String(row.failure);
        add(whole);
    }
}

void RunOutputs::plan_object(const QString &id)
{
    const ExportRequest &request = names_.request();
    // Inkscape's RGB PDF is the PDF output itself; elsewhere it is made for what is converted from it.
    const bool rendering_alone = request.formats.any_from_pdf(request.colourspace)
                                 && (request.in_cmyk() || !request.has(Format::Pdf));
    // One rendering serves all that is made from it. In CMYK with PDF and booklet chosen, both
    // rows come from the PDF, but it is planned once. In RGB with PDF chosen none is planned, as
    // the PDF output does that work; with only the booklet it is.
    bool rendering_planned = false;
    for (const Format format : request.formats.list()) {
        const FormatRow &row = request.row(format);
        RunOutput output;
        output.object = id;
        output.format = format;
        output.row = &row;
        output.stage = row.stage;
        output.failure = QLatin1String(row.failure);
        // Stands before the checks for the ZIP and for object files, because the booklet is
        // skipped there and still needs the rendering of its page.
        if (rendering_alone && row.from_pdf && !rendering_planned) {
            // The copy keeps the failure label of the format that first needs it: "pdf" when a
            // CMYK PDF is chosen, "booklet page" when only the booklet is. No path is set, so the
            // rendering can't take part in a name clash.
            RunOutput rendering = output;
            rendering.kind = RunOutput::Kind::Rendering;
            rendering.format = Format::Pdf;
            rendering.row = &request.row(Format::Pdf);
            rendering.stage = Stage::Pdf;
            rendering.progress = names_.pdf_progress_text(id);
            add(rendering);
            rendering_planned = true;
        }
        if (format == Format::Zip) {
            output.kind = RunOutput::Kind::Archive;
            output.path = names_.archive_of(id);
            add(output);
            continue;
        }
        // Only the booklet gets this far without a file per object; its output is planned once in
        // the constructor.
        if (!row.object_file)
            continue;
        output.archived = true;
        // Exact sizes take the place of the scales for raster formats: sizes 16 and 32 with scales
        // 1 and 2 give two files per format, not four.
        if (row.stage == Stage::Raster && !request.sizes.empty()) {
            for (const int pixels : request.sizes) {
                // The same record is reused for the next size. add receives a copy, so the fields
                // that change with the size have to be set again before each call.
                output.pixels = pixels;
                output.path = names_.file(format, id, 1, pixels);
                output.progress = names_.progress_text(format, id, 1, pixels);
                output.failure = OutputNames::sized_label(QLatin1String(row.failure), pixels);
                add(output);
            }
            continue;
        }
        if (row.stage == Stage::Raster) {
            for (const double scale : request.scales) {
                output.scale = scale;
                output.path = names_.file(format, id, scale);
                output.progress = names_.progress_text(format, id, scale);
                output.failure = OutputNames::scaled_label(QLatin1String(row.failure), scale);
                add(output);
            }
            continue;
        }
        // PDF, EPS and SVG are planned once, at scale 1, whatever scales or sizes the request
        // holds.
        output.path = names_.file(format, id);
        // Its file is Inkscape's PDF copied, whose rendering is its progress.
        output.progress = row.progress ? names_.progress_text(format, id) : names_.pdf_progress_text(id);
        add(output);
    }
}

// Plans the files of the chosen platform sets. It doesn't look at the chosen formats, so a set is
// made even if PNG is not among them.
void RunOutputs::plan_screens(const QString &id)
{
    const ExportRequest &request = names_.request();
    for (const Preset preset : request.presets) {
        for (const ScreenFile &file : screensets::files(preset)) {
            RunOutput output;
            output.kind = RunOutput::Kind::Screen;
            output.object = id;
            output.format = Format::Png;
            // The PNG row is borrowed for its description only; the stage, path and messages are
            // set separately, as these files are not made in the raster stage.
            output.row = &request.row(Format::Png);
            output.stage = Stage::Screens;
            output.screen = file;
            output.path = names_.screen_file(file, id);
            output.progress = names_.screen_progress(file, id);
            output.failure = OutputNames::screen_label(file);
            output.archived = true;
            add(output);
        }
    }
}

void RunOutputs::add(RunOutput output) { outputs.push_back(std::move(output)); }

// Only the naming object needs the new folder. The planned paths all lie in the output folder, so
// the list stays valid.
void RunOutputs::use_tempdir(const QString &tempdir) { names_.use_tempdir(tempdir); }

std::vector<int> RunOutputs::of(const QString &id, Stage stage) const
{
    // The positions come in planning order. Asking with an empty ID finds the booklet and archive
    // folder, which have no object.
    std::vector<int> places;
    for (int i = 0; i < size(); ++i)
        if (outputs[i].object == id && outputs[i].stage == stage)
            places.push_back(i);
    return places;
}

int RunOutputs::whole(Format format) const
{
    for (int i = 0; i < size(); ++i)
        if (outputs[i].kind == RunOutput::Kind::Whole && outputs[i].format == format)
            return i;
    // No such output in this run, either because the format was not chosen or because it writes
    // files per object.
    return -1;
}

int RunOutputs::progress_total() const
{
    return static_cast<int>(
        std::count_if(outputs.cbegin(), outputs.cend(), [](const RunOutput &output) { return output.counted(); }));
}

QList<RunOutputs::Clash> RunOutputs::clashes() const
{
    // Every object file of every object, in the run's order, with the first object that names it.
    QHash<QString, const RunOutput *> owner;
    // The map holds pointers into outputs, which is not changed while this runs.
    QList<Clash> found;
    QSet<QPair<QString, QString>> pairs;
    for (const RunOutput &output : outputs) {
        if (output.kind != RunOutput::Kind::File && output.kind != RunOutput::Kind::Archive
            && output.kind != RunOutput::Kind::Screen)
            continue;
        // The first object to name a path stays its owner. If a, b and c share one, the result is
        // a with b and a with c, but not b with c.
        const auto taken = owner.constFind(output.path);
        if (taken == owner.cend()) {
            owner.insert(output.path, &output);
            continue;
        }
        const QString &first = (*taken)->object;
        // An object can't clash with itself, and a pair is told once even if its PNG, its JPG and
        // its archive all collide.
        if (first == output.object || pairs.contains({first, output.object}))
            continue;
        pairs.insert({first, output.object});
        found.append({first, output.object, output.path, names_.name(first, (*taken)->scale)});
    }
    return found;
}

// Reports at most one name per object, the first in planning order that is too long. Platform
// files are not looked at.
QList<RunOutputs::LongName> RunOutputs::long_names() const
{
    QList<LongName> found;
    QSet<QString> told;
    for (const RunOutput &output : outputs) {
        if ((output.kind != RunOutput::Kind::File && output.kind != RunOutput::Kind::Archive)
            || told.contains(output.object))
            continue;
        const QString file_name = output.path.mid(output.path.lastIndexOf(QLatin1Char('/')) + 1);
        // The limit counts bytes, not characters: "é" takes two in UTF-8. A name of exactly 255
        // bytes passes, one of 256 is reported.
        const int bytes = file_name.toUtf8().size();
        if (bytes <= OutputNames::name_max)
            continue;
        told.insert(output.object);
        found.append({output.object, file_name, bytes});
    }
    return found;
}

namespace {

bool template_has(const QString &name_template, const char *token)
{
    return name_template.contains(QLatin1Char('{') + QLatin1String(token) + QLatin1Char('}'));
}

// What to change, said for the template in use: the advice names only what it holds or lacks.
QString clash_advice(const QString &name_template)
{
    // {id} is asked for first, since advising to put it in the names makes sense only when it is
    // lacking.
    if (template_has(name_template, "id"))
        return QStringLiteral(
            "Their IDs give one file name (a file name holds no \"/\" or control character and "
            "starts with no \".\"): give one of them another ID, or put {n} in the file names.");
    if (template_has(name_template, "label"))
        return QStringLiteral("Give them other labels or put {id} or {n} in the file names.");
    return QStringLiteral("Put {id} or {n} in the file names.");
}

QString long_name_advice(const QString &name_template)
{
    // Here {label} goes before {id}, the other way round from clash_advice, so a template with
    // both gets the advice about the label.
    if (template_has(name_template, "label"))
        return QStringLiteral("Give the object a shorter label, or name the files without {label} (with {n}, say).");
    if (template_has(name_template, "id"))
        return QStringLiteral("Give the object a shorter ID, or name the files without {id} (with {n}, say).");
    return QStringLiteral("Make the file names shorter.");
}

}  // namespace

// Returns quietly when the names can be used and throws otherwise. by_name chooses how a clash is
// shown: by the bare name, or by its path within the output folder.
void RunOutputs::check_names(bool by_name) const
{
    const QString &name_template = request().name_template;
    const QList<LongName> long_ones = long_names();
    // Names that are too long are told first, and the exception ends the check, so clashes come up
    // only once no long name is left.
    if (!long_ones.isEmpty()) {
        QStringList told;
        for (const LongName &each : long_ones)
            told << QStringLiteral("\"%1\" as %2 (%3 bytes)").arg(each.object, each.file_name).arg(each.bytes);
        // The three texts go into one arg call, which fills them in a single pass, so a "%1"
        // inside an object's ID is not taken for a placeholder.
        throw TesviraNameTooLongError(
            QStringLiteral("File names would be longer than the %1 bytes a folder holds: %2. %3")
                .arg(QString::number(OutputNames::name_max), told.join(QLatin1String("; ")),
                     long_name_advice(name_template)));
    }
    const QList<Clash> found = clashes();
    if (found.isEmpty())
        return;
    const QDir outputdir(request().outputdir);
    QStringList told;
    for (const Clash &clash : found)
        told << QStringLiteral("\"%1\" and \"%2\" as %3")
                    .arg(clash.first, clash.second, by_name ? clash.name : outputdir.relativeFilePath(clash.path));
    throw TesviraNameClashError(QStringLiteral("Objects would write files of one name, one over the other: %1. %2")
                                    .arg(told.join(QLatin1String("; ")), clash_advice(name_template)));
}

// The same findings as check_names, but keyed by object and without throwing; an object without a
// problem has no entry.
QHash<QString, QString> RunOutputs::name_problems() const
{
    QHash<QString, QString> problems;
    for (const LongName &each : long_names())
        problems.insert(each.object, QStringLiteral("name too long (%1 bytes)").arg(each.bytes));
    for (const Clash &clash : clashes()) {
        // Both objects of a clash get a text naming the other. An earlier entry is kept, so a name
        // that is too long goes before a clash, and if a clashes with b and then c, a is told only
        // about b.
        for (const auto &[one, other] : {std::pair(clash.first, clash.second), std::pair(clash.second, clash.first)})
            if (!problems.contains(one))
                problems.insert(one, QStringLiteral("same name as %1").arg(other));
    }
    return problems;
}
