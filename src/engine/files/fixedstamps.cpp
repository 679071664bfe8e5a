#include "engine/files/fixedstamps.h"

#include "engine/error.h"
#include "engine/files/filebytes.h"
#include "engine/files/quietpdf.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <memory>

namespace fixedstamps {

namespace {

void write_all(const QString &path, const QByteArray &bytes)
{
    // The file is still staged: no reader sees it before it is whole.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush())
        throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// Ghostscript's EPS header names the command that made it, and the command differs with how many
// files one Ghostscript run converted: the same page gets another line when the run's objects are
// grouped otherwise (another number of workers, a group converted one file at a time after a
// failure). The line is a comment nothing reads; it goes.
bool drop_invocation(QByteArray &eps)
{
    static const QByteArray key = QByteArrayLiteral("%%Invocation:");
    const int header_end = eps.indexOf("%%EndComments");
    const int at = eps.indexOf(key);
    if (at <= 0 || (header_end >= 0 && at > header_end) || (eps[at - 1] != '\n' && eps[at - 1] != '\r'))
        return false;
    int end = at;
    while (end < eps.size() && eps[end] != '\n' && eps[end] != '\r')
        ++end;
    // A line continued with "%%+" belongs to it.
    while (end < eps.size()) {
        int next = end;
        if (eps[next] == '\r')
            ++next;
        if (next < eps.size() && eps[next] == '\n')
            ++next;
        if (!eps.mid(next).startsWith("%%+"))
            break;
        end = next;
        while (end < eps.size() && eps[end] != '\n' && eps[end] != '\r')
            ++end;
    }
    int after = end;
    if (after < eps.size() && eps[after] == '\r')
        ++after;
    if (after < eps.size() && eps[after] == '\n')
        ++after;
    eps.remove(at, after - at);
    return true;
}

bool settle_eps(QByteArray &eps, qint64 epoch)
{
    const bool dropped = drop_invocation(eps);
    static const QByteArray key = QByteArrayLiteral("%%CreationDate:");
    const int header_end = eps.indexOf("%%EndComments");
    const int at = eps.indexOf(key);
    if (at < 0 || (header_end >= 0 && at > header_end) || (at > 0 && eps[at - 1] != '\n' && eps[at - 1] != '\r'))
        return dropped;
    int end = at;
    while (end < eps.size() && eps[end] != '\n' && eps[end] != '\r')
        ++end;
    const QByteArray line = eps_date_line(epoch);
    if (eps.mid(at, end - at) == line)
        return dropped;
    eps.replace(at, end - at, line);
    return true;
}

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The hex digits of the two strings of the last "/ID [<...> <...>]" in the file's tail, as
// [begin, end) pairs; none when the tail holds no such array.
QList<QPair<int, int>> id_strings(const QByteArray &pdf)
{
    // The trailer (or the cross-reference stream's dictionary) sits at the end of the file.
    const int from = qMax(0, pdf.size() - 8192);
    const int at = pdf.lastIndexOf("/ID");
    if (at < from)
        return {};
    int i = at + 3;
    const auto skip_space = [&] {
        while (i < pdf.size() && is_space(pdf[i]))
            ++i;
    };
    skip_space();
    if (i >= pdf.size() || pdf[i] != '[')
        return {};
    ++i;
    QList<QPair<int, int>> strings;
    for (int n = 0; n < 2; ++n) {
        skip_space();
        if (i >= pdf.size() || pdf[i] != '<')
            return {};
        const int begin = ++i;
        while (i < pdf.size() && QByteArray("0123456789abcdefABCDEF").contains(pdf[i]))
            ++i;
        if (i >= pdf.size() || pdf[i] != '>' || i == begin)
            return {};
        strings.append({begin, i});
        ++i;
    }
    return strings;
}

// The last twelve hex digits of every "uuid:" of the XMP metadata Ghostscript writes, as
// [begin, end) pairs. Ghostscript derives them from a digest of its command line, which differs with
// how many files one run converted (see drop_invocation).
QList<QPair<int, int>> uuid_nodes(const QByteArray &pdf)
{
    static const QRegularExpression uuid(
        QStringLiteral("uuid:[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-([0-9a-fA-F]{12})"));
    QList<QPair<int, int>> nodes;
    // Latin-1 keeps one character per byte, so the offsets are the file's.
    const QString text = QString::fromLatin1(pdf);
    for (auto it = uuid.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        nodes.append({match.capturedStart(1), match.capturedEnd(1)});
    }
    return nodes;
}

// Ghostscript puts its command line into a comment before the first object, whose length then
// moves every offset after it; the comment goes with a rewrite by the PDF library, which keeps every
// object and stream as it is and numbers them in a fixed way. TesviraFileError when the file does
// not read as a PDF.
bool drop_pdf_invocation(QByteArray &pdf)
{
    const int at = pdf.indexOf("\n%%Invocation:");
    const int first_object = pdf.indexOf(" obj");
    if (at < 0 || (first_object >= 0 && at > first_object))
        return false;
    try {
        QPDF read;
        quietpdf::silence(read);
        read.processMemoryFile("Ghostscript's PDF", pdf.constData(), static_cast<size_t>(pdf.size()));
        QPDFWriter writer(read);
        writer.setOutputMemory();
        writer.setStreamDataMode(qpdf_s_preserve);
        writer.setObjectStreamMode(qpdf_o_preserve);
        writer.setDeterministicID(true);
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        pdf = QByteArray(reinterpret_cast<const char *>(written->getBuffer()), static_cast<int>(written->getSize()));
    } catch (const std::exception &error) {
        throw TesviraFileError(QStringLiteral("Cannot settle a PDF of Ghostscript's: %1").arg(error.what()));
    }
    return true;
}

bool settle_pdf(QByteArray &pdf)
{
    const QList<QPair<int, int>> ids = id_strings(pdf);
    const QList<QPair<int, int>> strings = ids + uuid_nodes(pdf);
    if (strings.isEmpty())
        return false;
    QByteArray blank = pdf;
    for (const auto &[begin, end] : strings)
        blank.replace(begin, end - begin, QByteArray(end - begin, '0'));
    const QByteArray digest = QCryptographicHash::hash(blank, QCryptographicHash::Sha256).toHex();
    for (int n = 0; n < strings.size(); ++n) {
        const auto [begin, end] = strings[n];
        const int length = end - begin;
        // A uuid's digits in lower case, as Ghostscript writes them; the /ID's in upper case.
        QByteArray text;
        while (text.size() < length)
            text += n < ids.size() ? digest.toUpper() : digest;
        blank.replace(begin, length, text.left(length));
    }
    if (blank == pdf)
        return false;
    pdf = blank;
    return true;
}

QSet<QString> ids_in(const QString &text)
{
    static const QRegularExpression id(QStringLiteral(R"re(\bid\s*=\s*["']([^"']*)["'])re"));
    QSet<QString> ids;
    for (auto it = id.globalMatch(text); it.hasNext();)
        ids.insert(it.next().captured(1));
    return ids;
}

bool settle_svg(QByteArray &svg, const QString &source_path)
{
    QFile source_file(source_path);
    if (source_path.isEmpty() || !source_file.open(QIODevice::ReadOnly))
        return false;
    const QSet<QString> given = ids_in(QString::fromUtf8(source_file.readAll()));
    QString text = QString::fromUtf8(svg);
    const QSet<QString> present = ids_in(text);

    // An element's (local) name, then its attributes up to an id of that name and a number.
    static const QRegularExpression made_up(
        QStringLiteral(R"re(<(?:[A-Za-z_][\w.-]*:)?([A-Za-z_][\w.-]*)\b[^>]*?\bid="(\1(\d+))")re"));
    QStringList order;
    for (auto it = made_up.globalMatch(text); it.hasNext();) {
        const QString id = it.next().captured(2);
        if (!given.contains(id) && !order.contains(id))
            order << id;
    }
    if (order.isEmpty())
        return false;
    QHash<QString, QString> renamed;
    QSet<QString> taken = present;
    int next = 1;
    for (const QString &id : order) {
        const QString name = id.left(id.size()
                                     - QRegularExpression(QStringLiteral("\\d+$")).match(id).capturedLength());
        QString fresh;
        do
            fresh = name + QString::number(next++);
        while (taken.contains(fresh) && !order.contains(fresh));
        renamed.insert(id, fresh);
        taken.insert(fresh);
    }
    // Every place an ID stands: its own attribute and each reference to it.
    static const QRegularExpression use(QStringLiteral(R"re((\bid="|#)([A-Za-z_][\w.-]*))re"));
    QString out;
    int from = 0;
    for (auto it = use.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const auto found = renamed.constFind(match.captured(2));
        if (found == renamed.constEnd())
            continue;
        out += text.midRef(from, match.capturedStart(2) - from);
        out += *found;
        from = match.capturedEnd(2);
    }
    out += text.midRef(from);
    const QByteArray bytes = out.toUtf8();
    if (bytes == svg)
        return false;
    svg = bytes;
    return true;
}

}  // namespace

QByteArray eps_date_line(qint64 epoch)
{
    // The form Cairo writes (C's asctime), in the C locale whatever the user's is.
    const QDateTime date = QDateTime::fromSecsSinceEpoch(epoch, Qt::UTC);
    const QLocale c = QLocale::c();
    const QString text = QStringLiteral("%1 %2 %3")
                             .arg(c.toString(date, QStringLiteral("ddd MMM")))
                             .arg(date.date().day(), 2)
                             .arg(c.toString(date, QStringLiteral("hh:mm:ss yyyy")));
    return "%%CreationDate: " + text.toLatin1();
}

void settle(const QString &path, const QString &type, qint64 epoch, const QString &source)
{
    const auto settled = [&](QByteArray &bytes) {
        if (type == QLatin1String("eps"))
            return settle_eps(bytes, epoch);
        if (type == QLatin1String("pdf")) {
            // The uuids first: the rewrite's /ID is a digest of the content, theirs included.
            const bool settled_first = settle_pdf(bytes);
            const bool rewritten = drop_pdf_invocation(bytes);
            const bool settled_again = rewritten && settle_pdf(bytes);
            return settled_first || rewritten || settled_again;
        }
        return type == QLatin1String("svg") && settle_svg(bytes, source);
    };
    if (type != QLatin1String("eps") && type != QLatin1String("pdf") && type != QLatin1String("svg"))
        return;
    QByteArray bytes = filebytes::read(path);
    if (settled(bytes))
        write_all(path, bytes);
}

}  // namespace fixedstamps
