#include "engine/cmykfiles.h"

#include "engine/error.h"

#include <QFile>
#include <QList>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace cmykfiles {

namespace {

bool is_white(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

bool is_delimiter(char c)
{
    return is_white(c) || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' || c == '(' || c == ')' ||
           c == '{' || c == '}' || c == '%';
}

struct Span {
    int begin;
    int end;
};

// The parts of pdf that are not stream data: objects, dictionaries, the cross-reference table.
QList<Span> outside_streams(const QByteArray &pdf)
{
    static const QRegularExpression direct_length(QStringLiteral("/Length\\s+(\\d+)(?!\\s+\\d+\\s+R)"));
    QList<Span> spans;
    int from = 0;
    int at = 0;
    while ((at = pdf.indexOf("stream", at)) >= 0) {
        // The keyword follows a dictionary's ">>" and ends its line; "endstream" and names such as
        // "/Upstream" are not it.
        int before = at - 1;
        while (before >= 0 && is_white(pdf[before]))
            --before;
        int data = at + 6;
        if (before < 1 || pdf[before] != '>' || pdf[before - 1] != '>' || data >= pdf.size() ||
            (pdf[data] != '\n' && pdf[data] != '\r')) {
            at += 6;
            continue;
        }
        data += pdf.mid(data, 2) == "\r\n" ? 2 : 1;
        spans.append({from, at});
        const int dictionary = std::max(0, static_cast<int>(pdf.lastIndexOf("obj", at)));
        const auto length = direct_length.match(QString::fromLatin1(pdf.mid(dictionary, at - dictionary)));
        int end = -1;
        if (length.hasMatch()) {
            end = data + length.captured(1).toInt();
            if (pdf.indexOf("endstream", end) < 0)
                end = -1;
        }
        if (end < 0)
            end = pdf.indexOf("endstream", data);
        if (end < 0)
            return spans;
        at = from = pdf.indexOf("endstream", end);
    }
    spans.append({from, static_cast<int>(pdf.size())});
    return spans;
}

// Positions of a name in pdf's parts outside streams, the name whole (not the start of a longer one).
QList<int> name_positions(const QByteArray &pdf, const QByteArray &name)
{
    QList<int> found;
    for (const Span &span : outside_streams(pdf)) {
        int at = span.begin;
        while ((at = pdf.indexOf(name, at)) >= 0 && at < span.end) {
            const int after = at + name.size();
            if (after >= pdf.size() || is_delimiter(pdf[after]))
                found << at;
            at = after;
        }
    }
    return found;
}

// The whole file, or its first bytes when head is set.
QByteArray read_whole(const QString &path, qint64 head = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw TesviraFileError(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    return head < 0 ? file.readAll() : file.read(head);
}

void write_whole(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        throw TesviraFileError(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
    }
}

QString number(double value) { return QString::number(value, 'f', 2); }

// The header line "%%{key}: a b c d" (before "%%EndComments"), as its span and its four numbers.
struct BoxLine {
    int begin = -1;
    int end = -1;
    Box box;
};

std::optional<BoxLine> box_line(const QByteArray &eps, const char *key)
{
    int header_end = eps.indexOf("\n%%EndComments");
    if (header_end < 0)
        header_end = std::min(static_cast<int>(eps.size()), 4096);
    const QByteArray prefix = QByteArray("\n%%") + key + ':';
    const int at = eps.indexOf(prefix);
    if (at < 0 || at >= header_end)
        return std::nullopt;
    BoxLine line;
    line.begin = at + 1;
    line.end = eps.indexOf('\n', line.begin);
    if (line.end < 0)
        line.end = eps.size();
    const QList<QByteArray> values =
        eps.mid(line.begin + prefix.size() - 1, line.end - line.begin - prefix.size() + 1).simplified().split(' ');
    if (values.size() != 4)
        return std::nullopt;
    double numbers[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = values[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    line.box = {numbers[0], numbers[1], numbers[2], numbers[3]};
    return line;
}

}  // namespace

int blend_in_cmyk(QByteArray &pdf)
{
    int left = 0;
    const QByteArray rgb("/DeviceRGB");
    const QByteArray cmyk("/CS/DeviceCMYK");
    for (const int name : name_positions(pdf, rgb)) {
        // Back over the white space between the key and the name to the key.
        int key = name - 1;
        while (key >= 0 && is_white(pdf[key]))
            --key;
        key -= 2;
        if (key < 0 || pdf.mid(key, 3) != "/CS")
            continue;  // not a group's blending space: an image or a resource, which the check below sees
        int begin = key;
        if (name - (key + 3) == 0) {
            // No white space between key and name: the one before the key must give the byte.
            if (key == 0 || !is_white(pdf[key - 1])) {
                ++left;
                continue;
            }
            begin = key - 1;
        }
        const int end = name + rgb.size();
        QByteArray replacement = cmyk;
        replacement.append(QByteArray(end - begin - cmyk.size(), ' '));
        pdf.replace(begin, end - begin, replacement);
    }
    return left;
}

bool names_rgb(const QByteArray &pdf)
{
    return !name_positions(pdf, "/DeviceRGB").isEmpty() || !name_positions(pdf, "/CalRGB").isEmpty();
}

std::optional<Box> bounding_box(const QByteArray &eps)
{
    if (const auto hires = box_line(eps, "HiResBoundingBox"))
        return hires->box;
    if (const auto box = box_line(eps, "BoundingBox"))
        return box->box;
    return std::nullopt;
}

bool fit_box_to_page(QByteArray &eps, double width, double height)
{
    const auto box = bounding_box(eps);
    if (!box)
        return false;
    const Box fitted{std::max(box->llx, 0.0), std::max(box->lly, 0.0), std::min(box->urx, width),
                     std::min(box->ury, height)};
    if (fitted.llx >= fitted.urx || fitted.lly >= fitted.ury)
        return false;
    // Replaced from the later line to the earlier one, so the earlier one's place still holds.
    QList<std::pair<BoxLine, QByteArray>> lines;
    if (const auto line = box_line(eps, "BoundingBox"))
        lines.append({*line, QStringLiteral("%%BoundingBox: %1 %2 %3 %4")
                                 .arg(std::floor(fitted.llx))
                                 .arg(std::floor(fitted.lly))
                                 .arg(std::ceil(fitted.urx))
                                 .arg(std::ceil(fitted.ury))
                                 .toLatin1()});
    if (const auto line = box_line(eps, "HiResBoundingBox"))
        lines.append({*line, QStringLiteral("%%HiResBoundingBox: %1 %2 %3 %4")
                                 .arg(number(fitted.llx), number(fitted.lly), number(fitted.urx), number(fitted.ury))
                                 .toLatin1()});
    std::sort(lines.begin(), lines.end(), [](const auto &a, const auto &b) { return a.first.begin > b.first.begin; });
    for (const auto &[line, text] : lines)
        eps.replace(line.begin, line.end - line.begin, text);
    return true;
}

bool finish_pdf(const QString &path)
{
    QByteArray pdf = read_whole(path);
    const QByteArray before = pdf;
    blend_in_cmyk(pdf);
    if (pdf != before)
        write_whole(path, pdf);
    return names_rgb(pdf);
}

void finish_eps(const QString &path, const QString &source)
{
    // The source's own box: Ghostscript makes it the page, moved to the origin.
    const auto page = box_line(read_whole(source, 4096), "BoundingBox");
    if (!page)
        return;
    QByteArray eps = read_whole(path);
    const QByteArray before = eps;
    if (fit_box_to_page(eps, page->box.urx - page->box.llx, page->box.ury - page->box.lly) && eps != before)
        write_whole(path, eps);
}

}  // namespace cmykfiles
