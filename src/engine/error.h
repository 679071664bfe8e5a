#pragma once
// The system's own error types. Everything the engine raises derives from BaseTesviraException,
// so the window's catch-all can name the kind of error and show its message.

#include <QString>

#include <stdexcept>

// Why a run refused to start, one code per check, so that each front end words every case in its
// own texts from one classification. None: the error is no refusal of the request (a file that
// could not be written, a program that failed on one object).
enum class Refusal {
    None,
    NoInput,
    InputMissing,
    InputNotFile,
    NoPattern,
    BadPattern,  // not a valid regular expression
    NoFormat,
    NoOutputFolder,
    OutputNotFolder,
    OutputNotUsable,  // cannot be created or written
    NameTemplate,     // the file names' template has an unknown token or is empty
    NoScale,          // no size, or one that is not a positive number
    Conflict,         // two choices that exclude each other (exact sizes and scales, no manifest and
                      // a choice that needs one)
    Tool,             // a program the run needs is missing, cannot start or is another program
    Unreadable,       // the drawing does not parse
    NoMatch,          // the pattern selects no object that can be exported
    NameClash,        // two objects would write one file
    NameTooLong,      // a file name would pass the longest name a folder holds
    PdfxNeedsCmyk,    // print-ready PDFs asked in RGB
    OutputProfile,    // the output profile is no CMYK ICC profile, or none is found
    Bleed,            // the bleed is not a length of zero or more
};

class BaseTesviraException : public std::runtime_error
{
public:
    explicit BaseTesviraException(const QString &message, Refusal refusal = Refusal::None);
    // The error's kind as shown to the user, e.g. "TesviraCancelException".
    virtual const char *kind() const noexcept { return "BaseTesviraException"; }
    QString text() const { return QString::fromUtf8(what()); }
    Refusal refusal() const noexcept { return refused; }

private:
    Refusal refused;
};

// An error type whose every instance refuses a run for one reason unless told another.
#define TESVIRA_EXCEPTION_REFUSING(Name, Default)                                                                    \
    class Name : public BaseTesviraException                                                                         \
    {                                                                                                                \
    public:                                                                                                          \
        explicit Name(const QString &message, Refusal refusal = Default) : BaseTesviraException(message, refusal) {} \
        const char *kind() const noexcept override { return #Name; }                                                 \
    }
#define TESVIRA_EXCEPTION(Name) TESVIRA_EXCEPTION_REFUSING(Name, Refusal::None)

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
TESVIRA_EXCEPTION_REFUSING(TesviraParseError, Refusal::Unreadable);
// The ID pattern is not a valid regular expression; the message is the engine's.
TESVIRA_EXCEPTION_REFUSING(TesviraPatternError, Refusal::BadPattern);
// An outside program's path does not exist.
TESVIRA_EXCEPTION(TesviraToolMissingError);
// An outside program exists but cannot be started (no permission, not an executable, ...).
TESVIRA_EXCEPTION(TesviraLaunchError);
// An outside program ended with a non-zero exit status, crashed, or did not finish.
TESVIRA_EXCEPTION(TesviraToolExitError);
// An outside program ended but left its output file missing or empty.
TESVIRA_EXCEPTION(TesviraOutputError);
// Inkscape drew nothing for the object: it left the PNG asked for empty. The run adds why where it
// can tell.
class TesviraNothingDrawnError : public TesviraOutputError
{
public:
    using TesviraOutputError::TesviraOutputError;
    const char *kind() const noexcept override { return "TesviraNothingDrawnError"; }
};
// Reading, writing or copying a file failed (image files and archives included).
TESVIRA_EXCEPTION(TesviraFileError);

// An export request that lacks what a run needs (no input, no pattern, no format, no output folder).
TESVIRA_EXCEPTION(TesviraRequestError);
// The pattern selects no object of the drawing.
TESVIRA_EXCEPTION_REFUSING(TesviraNoMatchError, Refusal::NoMatch);
// The output folder is not a folder, or cannot be created or written.
TESVIRA_EXCEPTION(TesviraOutputFolderError);
// Two objects of one run would write a file of one name; the message lists their IDs and the names.
TESVIRA_EXCEPTION_REFUSING(TesviraNameClashError, Refusal::NameClash);
// An object's file would have a name longer than a folder can hold; the message names the object,
// the file name and its length in bytes.
TESVIRA_EXCEPTION_REFUSING(TesviraNameTooLongError, Refusal::NameTooLong);

#undef TESVIRA_EXCEPTION
#undef TESVIRA_EXCEPTION_REFUSING
