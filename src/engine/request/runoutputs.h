#pragma once
// Every output of one run, planned once before anything is written: each object's files in each
// chosen format and size, Inkscape's PDF of each object where a chosen format is made from it, each
// object's archive and the whole-run files. The clash check, the manifest's keys, the progress total,
// the failure records, the overview page and the reports all read this one list.

#include "engine/request/exportrequest.h"
#include "engine/request/outputnames.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

struct RunOutput {
    enum class Kind {
        File,       // a file of one object in a chosen format and size
        Rendering,  // Inkscape's PDF of an object, made for the outputs that are converted from it
        Archive,    // an object's archive: its files, made by the whole-run archive step
        Whole,      // a file of the whole run: the booklet, or the archive step as a whole
        Screen,     // a file of one object's platform set (screen)
    };

    Kind kind = Kind::File;
    QString object;  // the object's ID; empty for a whole-run output
    Format format = Format::Png;
    const FormatRow *row = nullptr;  // the format's row in the run's colour space
    Stage stage = Stage::Raster;     // where it is made, and where it is reported
    double scale = 1;
    int pixels = 0;     // a raster file's exact longer side, when the run gives sizes in pixels
    ScreenFile screen;  // what a platform set's file is
    // Where it goes in the output folder; empty for a rendering nobody keeps (made for a CMYK file or
    // the booklet's page alone). Inkscape's RGB PDF of an object is its PDF output.
    QString path;
    // What the progress event of this output says; empty: it has none of its own (an object's
    // archive, counted by the archive step).
    QString progress;
    QString failure;        // the label of its failure record
    QByteArray key;         // its incremental key, once the run's incremental plan has keyed it
    bool archived = false;  // goes into its object's archive

    bool counted() const { return !progress.isEmpty(); }
};

class RunOutputs
{
public:
    // ids: the selected objects in document order (an ID may stand twice); labels: their own labels.
    // tempdir: the run's temporary folder, for the names of its intermediate files; it may be given
    // later (use_tempdir), once the folder exists.
    RunOutputs(const ExportRequest &request, const QStringList &ids, const QHash<QString, QString> &labels = {},
               const QString &tempdir = QString());

    const ExportRequest &request() const { return names_.request(); }
    const OutputNames &names() const { return names_; }
    const QStringList &ids() const { return ids_; }
    const QHash<QString, QString> &labels() const { return labels_; }
    void use_tempdir(const QString &tempdir);

    const std::vector<RunOutput> &all() const { return outputs; }
    std::vector<RunOutput> &all() { return outputs; }
    const RunOutput &at(int index) const { return outputs.at(static_cast<size_t>(index)); }
    int size() const { return static_cast<int>(outputs.size()); }
    // The places in the list of id's outputs (every one of an ID that stands twice) made in stage.
    std::vector<int> of(const QString &id, Stage stage) const;
    // The places of the whole-run output of format, or -1.
    int whole(Format format) const;

    // The progress events a run sends: one per output that has a progress text.
    int progress_total() const;

    // Two objects that would write one file: the first file they share, and its name without folder
    // and suffix.
    struct Clash {
        QString first;
        QString second;
        QString path;
        QString name;
    };
    QList<Clash> clashes() const;
    // An object's file whose name passes the name limit: the first of each object.
    struct LongName {
        QString object;
        QString file_name;
        int bytes = 0;
    };
    QList<LongName> long_names() const;

    // Every file the run's objects will make, before any is made: TesviraNameTooLongError naming the
    // object, the file name and its length when a name passes the limit, TesviraNameClashError
    // naming the objects and the files when two of them would write one file. by_name: the
    // messages name the files by their names alone, for a run that makes none of them (a listing).
    void check_names(bool by_name = false) const;
    // What check_names() would say of each object it refuses, by ID, for a listing to mark.
    QHash<QString, QString> name_problems() const;

private:
    void plan_object(const QString &id);
    void plan_screens(const QString &id);
    void add(RunOutput output);

    QStringList ids_;
    QHash<QString, QString> labels_;
    OutputNames names_;
    std::vector<RunOutput> outputs;
};
