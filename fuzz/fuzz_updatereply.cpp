// The update server's reply on any status and body: the first line is the HTTP status ("-" or any
// text that is no number: none), the rest the body. A version is announced only for a success,
// and every version text reads the same way however often it is read.
#include "engine/update/tesviraupdatereply.h"

#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

[[noreturn]] void fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_updatereply: %s: %s\n", what, detail.toLocal8Bit().constData());
    std::abort();
}

void check_version_text(const QString &text)
{
    const std::optional<QVersionNumber> version = TesviraUpdateReply::dotted_version(text);
    if (!version)
        return;
    // Written out and read again, a version is the same version.
    const std::optional<QVersionNumber> again = TesviraUpdateReply::dotted_version(
        version->toString().isEmpty() ? QStringLiteral("0") : version->toString());
    if (!again || *again != *version)
        fail("version does not read back", text);
    if (*version > *version || *version < *version)
        fail("version compares unequal to itself", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));
    const int line_end = input.indexOf('\n');
    const QByteArray status_text = line_end < 0 ? input : input.left(line_end);
    const QByteArray body = line_end < 0 ? QByteArray() : input.mid(line_end + 1);
    bool is_number = false;
    const int number = status_text.toInt(&is_number);
    const std::optional<int> status = is_number ? std::optional<int>(number) : std::nullopt;

    const std::optional<QString> latest = TesviraUpdateReply::latest_version(status, body);
    if (latest && status && (*status < 200 || *status > 299))
        fail("version taken from a failed reply", QString::number(*status));
    if (latest)
        check_version_text(*latest);
    check_version_text(QString::fromUtf8(body));
    return 0;
}
