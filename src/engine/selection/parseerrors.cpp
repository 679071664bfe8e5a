/*
 * Turns libxml2 error records into one-line messages and keeps the first of each level, fatal and
 * ordinary, for reason() to choose from.
 */
#include "engine/selection/parseerrors.h"

namespace selection {

namespace {

QString describe(const xmlError *error, const QString &file)
{
    const QString message = QString::fromUtf8(error->message ? error->message : "unknown error").trimmed();
    // One arg() call fills all places, so a "%1" within a file name stays as it is.
    if (error->file && error->line > 0)
        return QStringLiteral("%1:%2: %3").arg(QString::fromUtf8(error->file), QString::number(error->line), message);
    if (error->file || !file.isEmpty())
        return QStringLiteral("%1: %2").arg(error->file ? QString::fromUtf8(error->file) : file, message);
    return message;
}

}  // namespace

void record_error(ParseErrors *errors, XmlErrorPointer error)
{
    if (!errors || !error)
        return;
    // An empty text means none kept yet; warnings match neither branch.
    if (error->level == XML_ERR_FATAL && errors->first_fatal.isEmpty())
        errors->first_fatal = describe(error, errors->file);
    else if (error->level == XML_ERR_ERROR && errors->first_error.isEmpty())
        errors->first_error = describe(error, errors->file);
}

}  // namespace selection
