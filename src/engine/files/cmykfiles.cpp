#include "engine/files/cmykfiles.h"

#include "engine/error.h"
#include "engine/files/quietpdf.h"
#include "engine/files/stagedfile.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <cmath>
#include <string>

// No code here uses qpdf's old PointerHolder: its headers need not offer it.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

namespace cmykfiles {

bool is_rgb(QPDFObjectHandle space, int depth)
{
    if (depth > 8)
        return false;  // a loop of references: no real colour space nests this deep
    if (space.isName())
        return space.getName() == "/DeviceRGB" || space.getName() == "/CalRGB";
    if (!space.isArray() || space.getArrayNItems() == 0 || !space.getArrayItem(0).isName())
        return false;
    const std::string family = space.getArrayItem(0).getName();
    // The space's parts by place; a missing one (a pattern space with no base) is no RGB.
    const auto part = [&](int at) {
        return at < space.getArrayNItems() ? space.getArrayItem(at) : QPDFObjectHandle::newNull();
    };
    if (family == "/CalRGB")
        return true;
    if (family == "/ICCBased") {
        QPDFObjectHandle profile = part(1);
        if (!profile.isStream())
            return false;
        QPDFObjectHandle info = profile.getDict();
        QPDFObjectHandle channels = info.getKey("/N");
        if (channels.isInteger())
            return channels.getIntValue() == 3;
        return is_rgb(info.getKey("/Alternate"), depth + 1);
    }
    if (family == "/Indexed" || family == "/Pattern")
        return is_rgb(part(1), depth + 1);
    if (family == "/Separation" || family == "/DeviceN")
        return is_rgb(part(2), depth + 1);  // the alternate space
    return false;
}

namespace {

// What the PDF reader found, without the name of the file it read: that is the caller's to say, and
// the file read here is not yet under its final name.
QString reason(const QPDFExc &found)
{
    QString where = QString::fromStdString(found.getObject());
    if (found.getFilePosition() > 0)
        where += QStringLiteral(" at byte %1").arg(found.getFilePosition());
    where = where.trimmed();
    const QString detail = QString::fromStdString(found.getMessageDetail());
    return where.isEmpty() ? detail : where + QStringLiteral(": ") + detail;
}

bool is_transparency_group(QPDFObjectHandle dictionary)
{
    QPDFObjectHandle kind = dictionary.getKey("/S");
    return kind.isName() && kind.getName() == "/Transparency";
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
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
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

void each_dictionary(QPDF &pdf, const std::function<void(QPDFObjectHandle object, QPDFObjectHandle dictionary)> &visit)
{
    // Nesting this deep is no PDF a program writes, only a file made to exhaust the stack.
    std::function<void(QPDFObjectHandle, int)> walk = [&](QPDFObjectHandle object, int depth) {
        if (depth > 32)
            return;
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (dictionary.isDictionary()) {
            visit(object, dictionary);
            for (const std::string &key : dictionary.getKeys()) {
                QPDFObjectHandle value = dictionary.getKey(key);
                if (!value.isIndirect())
                    walk(value, depth + 1);
            }
        } else if (object.isArray()) {
            for (QPDFObjectHandle item : object.aitems())
                if (!item.isIndirect())
                    walk(item, depth + 1);
        }
    };
    for (QPDFObjectHandle &object : pdf.getAllObjects())
        walk(object, 0);
}

int blend_in_cmyk(QPDF &pdf)
{
    int set = 0;
    each_dictionary(pdf, [&](QPDFObjectHandle, QPDFObjectHandle dictionary) {
        if (is_transparency_group(dictionary) && is_rgb(dictionary.getKey("/CS"))) {
            dictionary.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceCMYK"));
            ++set;
        }
    });
    return set;
}

bool names_rgb(QPDF &pdf)
{
    bool rgb = false;
    each_dictionary(pdf, [&](QPDFObjectHandle, QPDFObjectHandle dictionary) {
        if (rgb)
            return;
        if (is_transparency_group(dictionary) && is_rgb(dictionary.getKey("/CS"))) {
            rgb = true;
            return;
        }
        // An image's or a shading's own space, or a resource dictionary's named spaces.
        QPDFObjectHandle spaces = dictionary.getKey("/ColorSpace");
        if (spaces.isDictionary()) {
            for (const auto &named : spaces.ditems())
                rgb = rgb || is_rgb(named.second);
        } else {
            rgb = is_rgb(spaces);
        }
    });
    return rgb;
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

bool finish_pdf(const QString &path, const std::function<void(const QString &)> &warn)
{
    QPDF pdf;
    // The reader's complaints go to warn.
    quietpdf::silence(pdf);
    const auto pass_warnings = [&] {
        for (const QPDFExc &warning : pdf.getWarnings())
            if (warn)
                warn(reason(warning));
    };
    int set = 0;
    try {
        pdf.processFile(QFile::encodeName(path).constData());
        set = blend_in_cmyk(pdf);
    } catch (const QPDFExc &error) {
        pass_warnings();
        throw TesviraOutputError(QStringLiteral("%1 does not read as a PDF: %2").arg(path, reason(error)));
    } catch (const std::exception &error) {
        pass_warnings();
        throw TesviraOutputError(QStringLiteral("%1 does not read as a PDF: %2").arg(path, error.what()));
    }
    if (set > 0) {
        // Written beside the file and put in its place whole: the reader still takes objects
        // from the old file while the new one is written.
        StagedFile staged(path);
        try {
            // The writer keeps the name's pointer until it has written: the bytes must outlive it.
            const QByteArray staged_name = QFile::encodeName(staged.path());
            QPDFWriter writer(pdf, staged_name.constData());
            // Streams byte for byte as Ghostscript wrote them; object streams stay as they were.
            writer.setStreamDataMode(qpdf_s_preserve);
            writer.setObjectStreamMode(qpdf_o_preserve);
            writer.setDeterministicID(true);
            writer.write();
        } catch (const std::exception &error) {
            pass_warnings();
            throw TesviraFileError(
                QStringLiteral("Cannot write %1: %2").arg(path, QString::fromStdString(error.what())));
        }
        staged.commit();
    }
    const bool rgb = names_rgb(pdf);
    pass_warnings();
    return rgb;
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
