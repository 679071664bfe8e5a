#include "engine/files/outputcheck.h"

#include "engine/error.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <png.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <mutex>
#include <string_view>

namespace outputcheck {

namespace {

using Bytes = std::string_view;
constexpr size_t npos = Bytes::npos;

[[noreturn]] void refuse(const QString &name, const QString &what)
{
    // Joined, not arg(): a file name may hold "%1".
    throw TesviraOutputError(name + QLatin1Char(' ') + what);
}

// The whole file, mapped where the system allows it (a check reads the tail and a few places of a
// PDF; no copy of a large file is needed for that), read otherwise.
class Contents
{
public:
    Contents(const QString &path, const QString &name) : file(path)
    {
        const QFileInfo info(path);
        if (!info.exists())
            refuse(name, QStringLiteral("is missing"));
        if (!info.isFile())
            refuse(name, QStringLiteral("is not a file"));
        if (!file.open(QIODevice::ReadOnly))
            refuse(name, QStringLiteral("cannot be read: ") + file.errorString());
        const qint64 size = file.size();
        if (size == 0)
            refuse(name, QStringLiteral("is empty"));
        if (const uchar *mapped = file.map(0, size)) {
            bytes = Bytes(reinterpret_cast<const char *>(mapped), static_cast<size_t>(size));
            return;
        }
        copy = file.readAll();
        if (file.error() != QFileDevice::NoError || copy.size() != size)
            refuse(name, QStringLiteral("cannot be read: ") + file.errorString());
        bytes = Bytes(copy.constData(), static_cast<size_t>(copy.size()));
    }

    Bytes bytes;

private:
    QFile file;
    QByteArray copy;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0'; }

bool is_pdf_delimiter(char c) { return is_space(c) || std::strchr("()<>[]{}/%", c) != nullptr; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

size_t skip_space(Bytes bytes, size_t at)
{
    while (at < bytes.size() && is_space(bytes[at]))
        ++at;
    return at;
}

// The position after the file's last byte that is not white space.
size_t content_end(Bytes bytes)
{
    size_t end = bytes.size();
    while (end > 0 && is_space(bytes[end - 1]))
        --end;
    return end;
}

// Reads an unsigned decimal number at *at and moves past it; false when none starts there.
bool read_number(Bytes bytes, size_t *at, quint64 *value)
{
    size_t i = *at;
    quint64 number = 0;
    while (i < bytes.size() && is_digit(bytes[i]) && i - *at < 19)
        number = number * 10 + static_cast<quint64>(bytes[i++] - '0');
    if (i == *at || (i < bytes.size() && is_digit(bytes[i])))
        return false;
    *at = i;
    *value = number;
    return true;
}

QString number_text(quint64 value) { return QString::number(value); }

// ---- PNG ----------------------------------------------------------------------------------------

struct PngInput {
    Bytes bytes;
    size_t at = 0;
    bool cut_short = false;
    char message[256] = {};
    png_bytep row = nullptr;
};

void png_on_error(png_structp png, png_const_charp message)
{
    auto *input = static_cast<PngInput *>(png_get_error_ptr(png));
    std::strncpy(input->message, message, sizeof input->message - 1);
    png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_bytes(png_structp png, png_bytep out, png_size_t length)
{
    auto *input = static_cast<PngInput *>(png_get_io_ptr(png));
    if (length > input->bytes.size() - input->at) {
        input->cut_short = true;
        png_error(png, "the data ends early");
    }
    std::memcpy(out, input->bytes.data() + input->at, length);
    input->at += length;
}

// libpng reports errors by longjmp: this frame holds no object with a destructor, and the row it
// allocates is freed by the caller.
bool decode_every_row(png_structp png, png_infop info, PngInput &input)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, &input, png_read_bytes);
    // A damaged chunk of any kind, not only a critical one, means the file was not written whole.
    png_set_crc_action(png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_read_info(png, info);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    input.row = static_cast<png_bytep>(png_malloc(png, png_get_rowbytes(png, info)));
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < height; ++y)
            png_read_row(png, input.row, nullptr);
    png_read_end(png, nullptr);
    return true;
}

void check_png(Bytes bytes, const QString &name)
{
    PngInput input;
    input.bytes = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &input, png_on_error, png_on_warning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        refuse(name, QStringLiteral("cannot be checked: out of memory"));
    }
    const bool whole = decode_every_row(png, info, input);
    if (input.row)
        png_free(png, input.row);
    png_destroy_read_struct(&png, &info, nullptr);
    if (input.cut_short)
        refuse(name, QStringLiteral("is cut short: its PNG data stops before the end chunk"));
    if (!whole)
        refuse(name, QStringLiteral("does not decode as a PNG: ") + QString::fromUtf8(input.message));
}

// ---- PDF ----------------------------------------------------------------------------------------

// Whether "<number> <generation> obj" starts at offset; the object's number when it does.
bool object_starts_at(Bytes bytes, quint64 offset, quint64 *number)
{
    if (offset >= bytes.size())
        return false;
    size_t at = static_cast<size_t>(offset);
    quint64 generation = 0;
    if (!read_number(bytes, &at, number) || at >= bytes.size() || !is_space(bytes[at]))
        return false;
    at = skip_space(bytes, at);
    if (!read_number(bytes, &at, &generation) || at >= bytes.size() || !is_space(bytes[at]))
        return false;
    at = skip_space(bytes, at);
    return bytes.compare(at, 3, "obj") == 0 && (at + 3 == bytes.size() || is_pdf_delimiter(bytes[at + 3]));
}

// A classic table: subsections of "<first> <count>" and count entries "<offset> <generation> n|f".
// Every object in use must start where its entry says.
void check_xref_table(Bytes bytes, size_t at, size_t startxref, const QString &name)
{
    const auto unreadable = [&name](size_t where) {
        refuse(name,
               QStringLiteral("is damaged: its cross-reference table cannot be read at offset ") + number_text(where));
    };
    for (;;) {
        at = skip_space(bytes, at);
        if (bytes.compare(at, 7, "trailer") == 0)
            break;
        quint64 first = 0;
        quint64 count = 0;
        if (!read_number(bytes, &at, &first))
            unreadable(at);
        at = skip_space(bytes, at);
        if (!read_number(bytes, &at, &count))
            unreadable(at);
        for (quint64 i = 0; i < count; ++i) {
            quint64 offset = 0;
            quint64 generation = 0;
            at = skip_space(bytes, at);
            if (!read_number(bytes, &at, &offset))
                unreadable(at);
            at = skip_space(bytes, at);
            if (!read_number(bytes, &at, &generation))
                unreadable(at);
            at = skip_space(bytes, at);
            if (at >= bytes.size() || (bytes[at] != 'n' && bytes[at] != 'f'))
                unreadable(at);
            if (bytes[at++] == 'f')
                continue;
            quint64 number = 0;
            if (!object_starts_at(bytes, offset, &number) || number != first + i)
                refuse(name, QStringLiteral("is damaged: its cross-reference table puts object %1 at offset %2, "
                                            "where that object does not start")
                                 .arg(number_text(first + i), number_text(offset)));
        }
    }
    if (at > startxref || bytes.substr(at, startxref - at).find("/Root") == npos)
        refuse(name, QStringLiteral("is damaged: its trailer names no /Root"));
}

// A cross-reference stream is compressed; that it is there whole, with its dictionary, is enough.
void check_xref_stream(Bytes bytes, size_t at, size_t startxref, const QString &name)
{
    const size_t stream = bytes.find("stream", at);
    const size_t end = stream == npos ? npos : bytes.find("endstream", stream + 6);
    if (stream == npos || end == npos || end > startxref)
        refuse(name, QStringLiteral("is damaged: its cross-reference stream is not whole"));
    const Bytes dictionary = bytes.substr(at, stream - at);
    if (dictionary.find("/XRef") == npos || dictionary.find("/Root") == npos)
        refuse(name, QStringLiteral("is damaged: startxref points at an object that is not a cross-reference stream"));
}

bool has_page_object(Bytes bytes)
{
    for (size_t at = bytes.find("/Type"); at != npos; at = bytes.find("/Type", at + 5)) {
        const size_t value = skip_space(bytes, at + 5);
        if (bytes.compare(value, 5, "/Page") == 0 && (value + 5 == bytes.size() || is_pdf_delimiter(bytes[value + 5])))
            return true;
    }
    return false;
}

// Reads a PDF or PostScript number (an optional sign, digits, at most one point) at *at.
bool read_real(Bytes bytes, size_t *at, double *value)
{
    size_t i = skip_space(bytes, *at);
    const size_t start = i;
    if (i < bytes.size() && (bytes[i] == '-' || bytes[i] == '+'))
        ++i;
    bool digits = false;
    bool point = false;
    for (; i < bytes.size() && (is_digit(bytes[i]) || (bytes[i] == '.' && !point)); ++i) {
        point = point || bytes[i] == '.';
        digits = digits || is_digit(bytes[i]);
    }
    if (!digits || i - start > 40)
        return false;
    bool ok = false;
    *value = QByteArray(bytes.data() + start, static_cast<int>(i - start)).toDouble(&ok);
    *at = i;
    return ok;
}

// Four numbers at *at: a box's corners.
bool read_box(Bytes bytes, size_t at, double box[4])
{
    for (int i = 0; i < 4; ++i)
        if (!read_real(bytes, &at, &box[i]))
            return false;
    return true;
}

// Below a hundredth of a point no device has a pixel to paint.
bool has_area(const double box[4]) { return std::abs(box[2] - box[0]) >= 0.01 && std::abs(box[3] - box[1]) >= 0.01; }

QString box_size(const double box[4])
{
    return QStringLiteral("%1 x %2 pt")
        .arg(QString::number(std::abs(box[2] - box[0]), 'g', 6), QString::number(std::abs(box[3] - box[1]), 'g', 6));
}

// Inkscape writes a page of zero width or height for an object that covers no area (a horizontal
// line without stroke, text in a font the system lacks), and exits with 0; such a page shows
// nothing, and Ghostscript refuses a booklet that holds one. Boxes inside compressed object streams
// cannot be seen; Inkscape writes none there.
void check_page_areas(Bytes bytes, const QString &name)
{
    static const Bytes key = "/MediaBox";
    for (size_t at = bytes.find(key); at != npos; at = bytes.find(key, at + key.size())) {
        size_t value = skip_space(bytes, at + key.size());
        if (value >= bytes.size() || bytes[value] != '[')
            continue;  // a reference to the box elsewhere
        double box[4];
        if (read_box(bytes, value + 1, box) && !has_area(box))
            refuse(name, QStringLiteral("has a page of %1: the object covers no area").arg(box_size(box)));
    }
}

void check_pdf(Bytes bytes, const QString &name)
{
    if (bytes.substr(0, 1024).find("%PDF-") == npos)
        refuse(name, QStringLiteral("is not a PDF: it does not start with a %PDF- header"));
    const size_t end = content_end(bytes);
    if (end < 5 || bytes.compare(end - 5, 5, "%%EOF") != 0)
        refuse(name, QStringLiteral("is cut short: no %%EOF at its end"));
    const size_t eof = end - 5;

    const size_t startxref = bytes.rfind("startxref", eof);
    if (startxref == npos || eof - startxref > 1024)
        refuse(name, QStringLiteral("is damaged: no startxref before its final %%EOF"));
    size_t at = skip_space(bytes, startxref + 9);
    quint64 offset = 0;
    if (!read_number(bytes, &at, &offset) || skip_space(bytes, at) != eof)
        refuse(name, QStringLiteral("is damaged: startxref is not followed by an offset alone"));
    if (offset >= startxref)
        refuse(name, QStringLiteral("is damaged: startxref points at offset %1, past the document's body")
                         .arg(number_text(offset)));

    quint64 number = 0;
    if (bytes.compare(static_cast<size_t>(offset), 4, "xref") == 0)
        check_xref_table(bytes, static_cast<size_t>(offset) + 4, startxref, name);
    else if (object_starts_at(bytes, offset, &number))
        check_xref_stream(bytes, static_cast<size_t>(offset), startxref, name);
    else
        refuse(name, QStringLiteral("is damaged: startxref points at offset %1, where no cross-reference table "
                                    "or stream starts")
                         .arg(number_text(offset)));

    // Page objects inside compressed object streams cannot be seen without inflating them.
    if (bytes.find("/ObjStm") == npos && !has_page_object(bytes))
        refuse(name, QStringLiteral("holds no page"));
    check_page_areas(bytes, name);
}

// ---- EPS ----------------------------------------------------------------------------------------

bool is_line_start(Bytes bytes, size_t at) { return at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r'; }

bool four_numbers(Bytes line, double box[4])
{
    const QList<QByteArray> fields = QByteArray(line.data(), static_cast<int>(line.size())).simplified().split(' ');
    if (fields.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        box[i] = fields[i].toDouble(&ok);
        if (!ok)
            return false;
    }
    return true;
}

void check_eps(Bytes bytes, const QString &name)
{
    static const Bytes header = "%!PS-Adobe";
    if (bytes.size() < header.size() && header.compare(0, bytes.size(), bytes) == 0)
        refuse(name, QStringLiteral("is cut short: no %%EOF at its end"));
    if (bytes.compare(0, header.size(), header) != 0)
        refuse(name, QStringLiteral("is not an EPS file: it does not start with %!PS-Adobe"));
    const size_t end = content_end(bytes);
    if (end < 5 || bytes.compare(end - 5, 5, "%%EOF") != 0 || !is_line_start(bytes, end - 5))
        refuse(name, QStringLiteral("is cut short: no %%EOF at its end"));

    static const Bytes key = "%%BoundingBox:";
    for (size_t at = bytes.find(key); at != npos; at = bytes.find(key, at + key.size())) {
        if (!is_line_start(bytes, at))
            continue;
        const size_t from = at + key.size();
        const size_t line_end = bytes.find_first_of("\r\n", from);
        const Bytes line = bytes.substr(from, line_end == npos ? npos : line_end - from);
        double box[4];
        if (!four_numbers(line, box))
            continue;
        // Inkscape writes "0 0 0 0" for an object that covers no area; such a file places as nothing.
        if (!has_area(box))
            refuse(name,
                   QStringLiteral("has no area: its bounding box is %1")
                       .arg(QString::fromLatin1(QByteArray(line.data(), static_cast<int>(line.size())).simplified())));
        return;
    }
    refuse(name, QStringLiteral("has no %%BoundingBox line with four numbers"));
}

// ---- SVG ----------------------------------------------------------------------------------------

struct XmlParse {
    bool declares_entity = false;
};

// An entity is never expanded: its declaration stops the parse.
void refuse_entity(void *context, const xmlChar *, int, const xmlChar *, const xmlChar *, xmlChar *)
{
    auto *parser = static_cast<xmlParserCtxtPtr>(context);
    static_cast<XmlParse *>(parser->_private)->declares_entity = true;
    xmlStopParser(parser);
}

void check_svg(Bytes bytes, const QString &name)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { xmlInitParser(); });
    if (bytes.size() > static_cast<size_t>(INT_MAX))
        refuse(name, QStringLiteral("is too large to be read as XML"));

    xmlParserCtxtPtr parser = xmlNewParserCtxt();
    if (!parser)
        refuse(name, QStringLiteral("cannot be checked: out of memory"));
    XmlParse state;
    parser->_private = &state;
    parser->sax->entityDecl = refuse_entity;
    // HUGE: an embedded picture easily makes an attribute longer than the usual limit; the
    // entities, against which that limit also guards, are refused above.
    xmlDocPtr document = xmlCtxtReadMemory(parser, bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                           XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    QString problem;
    if (state.declares_entity) {
        problem = QStringLiteral("declares XML entities, which are not expanded");
    } else if (!document || !parser->wellFormed) {
        const xmlError *error = xmlCtxtGetLastError(parser);
        problem = QStringLiteral("is not well-formed XML");
        if (error && error->message)
            problem += QStringLiteral(": %1 (line %2)")
                           .arg(QString::fromUtf8(error->message).trimmed(), QString::number(error->line));
    } else {
        const xmlNode *root = xmlDocGetRootElement(document);
        const bool svg_root = root && xmlStrEqual(root->name, BAD_CAST "svg") && root->ns
                              && xmlStrEqual(root->ns->href, BAD_CAST "http://www.w3.org/2000/svg");
        if (!svg_root)
            problem = QStringLiteral("has no <svg> root element in the SVG namespace");
    }
    xmlFreeDoc(document);
    xmlFreeParserCtxt(parser);
    if (!problem.isEmpty())
        refuse(name, problem);
}

// An empty file is what a program leaves when it wrote nothing at all; a full disk is told apart
// here, the other causes by the caller, which knows what was asked for.
QString why_empty(const QString &path)
{
    // Less than one block of the smallest output: the program found no room for its first write.
    const QStorageInfo disk(QFileInfo(path).absolutePath());
    if (disk.isValid() && disk.bytesAvailable() >= 0 && disk.bytesAvailable() < 64 * 1024)
        return QStringLiteral("is empty: ") + QString::fromLocal8Bit(std::strerror(ENOSPC));
    return QStringLiteral("is empty");
}

}  // namespace

void verify(const QString &path, const QString &type, const QString &shown_as)
{
    const QString name = shown_as.isEmpty() ? path : shown_as;
    void (*check)(Bytes, const QString &) = nullptr;
    if (type == QLatin1String("png"))
        check = check_png;
    else if (type == QLatin1String("pdf"))
        check = check_pdf;
    else if (type == QLatin1String("eps"))
        check = check_eps;
    else if (type == QLatin1String("svg"))
        check = check_svg;
    else
        refuse(name, QStringLiteral("cannot be checked: no check for the type \"%1\"").arg(type));
    const QFileInfo info(path);
    if (info.isFile() && info.size() == 0) {
        const QString why = why_empty(path);
        // Inkscape exits with 0 and writes no PNG when the object covers no area (a width or height
        // of 0 pixels), has nothing to draw, or at a resolution it does not render at: the caller
        // knows the object and tells which.
        if (type == QLatin1String("png") && why == QLatin1String("is empty"))
            throw TesviraNothingDrawnError(
                name
                + QStringLiteral(
                    " is empty: Inkscape rendered no pixels, as it does for an object that covers no area"));
        refuse(name, why);
    }
    const Contents contents(path, name);
    check(contents.bytes, name);
}

}  // namespace outputcheck
