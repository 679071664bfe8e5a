// The command line parser on any arguments: the input split at zero bytes is the argument list.
// A line is either taken, or ends the program with the help (status 0) or with the usage and an
// error (status 2); nothing else may come out, and it must come out in time.
#include "engine/options/tesviraoptions.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_options: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    // A fixed width keeps the help and usage the same for every input.
    qputenv("COLUMNS", "80");
    static QCoreApplication application(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    QStringList arguments;
    if (!input.isEmpty())
        for (const QByteArray &argument : input.split('\0'))
            arguments << QString::fromLocal8Bit(argument);

    try {
        const TesviraOptions options = TesviraOptions::parse(arguments);
        if (options.colorspace != QLatin1String("rgb") && options.colorspace != QLatin1String("cmyk"))
            fail("colour space taken", options.colorspace);
    } catch (const TesviraOptionsExit &exit) {
        const QString line = arguments.join(QLatin1Char(' '));
        if (exit.status == 2) {
            if (!exit.standard_error.startsWith(QLatin1String("usage: "))
                || !exit.standard_error.contains(QLatin1String(": error: ")))
                fail("malformed line without usage and error", line);
        } else if (exit.status == 0) {
            if (exit.standard_output.isEmpty() || !exit.standard_error.isEmpty())
                fail("help or version without its text", line);
        } else {
            fail("unexpected status", line);
        }
    }
    return 0;
}
