#pragma once
// The overview page of a run: one HTML file in the output folder that shows every object with its
// picture, its files and what went wrong, readable in any browser, on a phone too. It needs no
// script and nothing from the network: the style is inline and every link is relative, so the
// folder can be moved or sent as it is.

#include "engine/request/exportrequest.h"
#include "engine/request/outputnames.h"
#include "engine/request/runoutputs.h"
#include "engine/run/exportresult.h"

#include <QByteArray>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

class OverviewPage
{
public:
    struct Run {
        QSet<QString> made;
        ExportFailureList failures;
        QStringList warnings;
        QDateTime started;
        double seconds = 0;
    };

    // outputs: the run's list, which outlives the page; its objects in document order, an ID used
    // twice standing twice.
    OverviewPage(const RunOutputs &outputs, Run run);

    // The whole page, UTF-8.
    QByteArray html() const;

    // What goes into an attribute or between tags, whatever the drawing's IDs and labels hold.
    static QString escaped(const QString &text);
    // A link to path from the output folder: relative, each part percent-encoded, then escaped.
    QString href(const QString &path) const;
    // Width and height of a PNG file from its header; false when it is not a readable PNG.
    static bool png_size(const QString &path, int *width, int *height);

private:
    QString settings_part() const;
    QString run_part() const;
    QString card(int place, const QString &id) const;
    // The picture of id: a raster file the run made, else the PNG rendered for this page, inlined.
    QString picture(const QString &id, int width, int height) const;
    QStringList files_of(const QString &id) const;

    const RunOutputs &outputs;
    const ExportRequest &request;
    const OutputNames &names;
    const Run run;
    QSet<QString> ids;
};
