#pragma once
// The system's own error types. Everything the engine raises derives from BaseTesviraException,
// so the window's catch-all can name the kind of error and show its message.

#include <QString>

#include <stdexcept>

class BaseTesviraException : public std::runtime_error
{
public:
    explicit BaseTesviraException(const QString &message);
    // The error's kind as shown to the user, e.g. "TesviraCancelException".
    virtual const char *kind() const noexcept { return "BaseTesviraException"; }
    QString text() const { return QString::fromUtf8(what()); }
};

#define TESVIRA_EXCEPTION(Name)                                      \
    class Name : public BaseTesviraException                         \
    {                                                                \
    public:                                                          \
        using BaseTesviraException::BaseTesviraException;            \
        const char *kind() const noexcept override { return #Name; } \
    }

// Built from a format label and an ID; its description is "Process canceled, {id} - {format}".
class TesviraCancelException : public BaseTesviraException
{
public:
    TesviraCancelException(const QString &format, const QString &id);
    const char *kind() const noexcept override { return "TesviraCancelException"; }
    const QString message;
};

// A path that names no regular file where one is needed, such as the drawing to export.
TESVIRA_EXCEPTION(TesviraFileNotFoundError);
// The SVG file does not parse as XML; the message is the parser's.
TESVIRA_EXCEPTION(TesviraParseError);
// The ID pattern is not a valid regular expression; the message is the engine's.
TESVIRA_EXCEPTION(TesviraPatternError);
// An outside program's path does not exist.
TESVIRA_EXCEPTION(TesviraToolMissingError);
// An outside program exists but cannot be started (no permission, not an executable, ...).
TESVIRA_EXCEPTION(TesviraLaunchError);
// An outside program ended with a non-zero exit status, crashed, or did not finish.
TESVIRA_EXCEPTION(TesviraToolExitError);
// An outside program ended but left its output file missing or empty.
TESVIRA_EXCEPTION(TesviraOutputError);
// Reading, writing or copying a file failed (image files and archives included).
TESVIRA_EXCEPTION(TesviraFileError);

// An export request that lacks what a run needs (no input, no pattern, no format, no output folder).
TESVIRA_EXCEPTION(TesviraRequestError);
// The pattern selects no object of the drawing.
TESVIRA_EXCEPTION(TesviraNoMatchError);
// The output folder is not a folder, or cannot be created or written.
TESVIRA_EXCEPTION(TesviraOutputFolderError);
// Two objects of one run would write a file of one name; the message lists their IDs and the names.
TESVIRA_EXCEPTION(TesviraNameClashError);

#undef TESVIRA_EXCEPTION
