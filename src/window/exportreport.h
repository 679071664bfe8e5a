#pragma once
// The window's words for how an export was refused and how it ended: one text per refusal code and
// per kind of end, shown by the window in its message boxes.

#include "engine/run/exportresult.h"
#include "engine/run/requestcheck.h"

#include <QMessageBox>
#include <QString>

#include <exception>

class BaseTesviraException;

namespace exportreport {

// What the user asked for, as the refusals name it.
struct Asked {
    QString inputfile;
    QString outputdir;
    QString pattern;
    QString inkscape_path;
    QString ghostscript_path;
    QString sizes_problem;  // why the Sizes field could not be read; empty when it could
    RequestCheck::ToolFault tool;
};

struct Refusal {
    QString text;
    bool on_settings_tab = false;  // the field to correct is there: the window shows that tab
};
Refusal refusal(const BaseTesviraException &error, const Asked &asked);

// An error no check foresaw, named by its type.
QString unexpected(const std::exception &error);

struct Message {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString text;
    bool scrollable = false;
};
// The report of a finished run (succeeded, cancelled, or with failures) exporting pattern.
Message finished(const ExportResult &result, const QString &pattern);

}  // namespace exportreport
