#pragma once
// Independent checks of exported files: every look inside a file goes through a program or a reader
// other than the one that wrote it.

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>

#include <fcntl.h>
#include <unistd.h>

#include <zip.h>

// Readable QString values in GoogleTest's failure messages.
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

namespace filechecks {

struct ToolRun {
    int exit_code = -1;
    QByteArray out;
};

// Runs a checking program and returns its standard output (standard error apart).
inline ToolRun run(const QString &program, const QStringList &args)
{
    QProcess process;
    process.start(program, args);
    ToolRun result;
    if (!process.waitForStarted(30000) || !process.waitForFinished(120000))
        return result;
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    return result;
}

// A decoded picture: width, height, channels and samples row by row.
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    QByteArray samples;

    int at(int x, int y, int channel) const
    {
        return static_cast<unsigned char>(samples.at((y * width + x) * channels + channel));
    }
};

// Reads the output of "djpeg -pnm" (P5/P6) or "dwebp -pam" (P7).
inline std::optional<Picture> parse_netpbm(const QByteArray &bytes)
{
    Picture picture;
    int header_end = 0;
    if (bytes.startsWith("P7")) {
        header_end = bytes.indexOf("ENDHDR\n");
        if (header_end < 0)
            return std::nullopt;
        const QString header = QString::fromLatin1(bytes.left(header_end));
        auto field = [&header](const char *name) {
            const auto match =
                QRegularExpression(QStringLiteral("\\b%1 (\\d+)").arg(QLatin1String(name))).match(header);
            return match.hasMatch() ? match.captured(1).toInt() : 0;
        };
        picture.width = field("WIDTH");
        picture.height = field("HEIGHT");
        picture.channels = field("DEPTH");
        header_end += 7;
    } else if (bytes.startsWith("P5") || bytes.startsWith("P6")) {
        // "P6\n<width> <height>\n<max>\n" followed by the samples.
        const auto match = QRegularExpression(QStringLiteral("^P([56])\\s+(\\d+)\\s+(\\d+)\\s+(\\d+)\\s"))
                               .match(QString::fromLatin1(bytes.left(64)));
        if (!match.hasMatch())
            return std::nullopt;
        picture.channels = match.captured(1) == QLatin1String("6") ? 3 : 1;
        picture.width = match.captured(2).toInt();
        picture.height = match.captured(3).toInt();
        header_end = match.capturedEnd(0);
    } else {
        return std::nullopt;
    }
    picture.samples = bytes.mid(header_end);
    if (picture.samples.size() != picture.width * picture.height * picture.channels)
        return std::nullopt;
    return picture;
}

inline std::optional<Picture> djpeg(const QString &path)
{
    const ToolRun decoded = run(QStringLiteral("djpeg"), {QStringLiteral("-pnm"), path});
    if (decoded.exit_code != 0)
        return std::nullopt;
    return parse_netpbm(decoded.out);
}

inline std::optional<Picture> dwebp(const QString &path)
{
    const ToolRun decoded = run(QStringLiteral("dwebp"), {QStringLiteral("-quiet"), QStringLiteral("-pam"), path,
                                                          QStringLiteral("-o"), QStringLiteral("-")});
    if (decoded.exit_code != 0)
        return std::nullopt;
    return parse_netpbm(decoded.out);
}

// ImageMagick's own reading: "%[colorspace]", "%[pixel:p{x,y}]", ...
inline QString identify(const QString &path, const QString &format)
{
    return QString::fromUtf8(run(QStringLiteral("/usr/bin/identify"), {QStringLiteral("-format"), format, path}).out)
        .trimmed();
}

// The colour an EPS file shows at (x, y), as fractions of its bounding box, rendered by Ghostscript
// through scratch_png; invalid when it cannot be rendered.
inline QColor eps_colour_at(const QString &eps, const QString &scratch_png, double x, double y)
{
    const ToolRun rendered = run(QStringLiteral("gs"),
                                 {QStringLiteral("-q"), QStringLiteral("-dSAFER"), QStringLiteral("-dBATCH"),
                                  QStringLiteral("-dNOPAUSE"), QStringLiteral("-dEPSCrop"),
                                  QStringLiteral("-sDEVICE=png16m"), QStringLiteral("-r96"), QStringLiteral("-o"),
                                  scratch_png, eps});
    const QImage image(scratch_png);
    if (rendered.exit_code != 0 || image.isNull())
        return QColor();
    return image.pixelColor(static_cast<int>(image.width() * x), static_cast<int>(image.height() * y));
}

inline int pdf_pages(const QString &path)
{
    const ToolRun info = run(QStringLiteral("pdfinfo"), {path});
    const auto match = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
                           .match(QString::fromUtf8(info.out));
    return info.exit_code == 0 && match.hasMatch() ? match.captured(1).toInt() : -1;
}

// A PDF page's size in points and its /Rotate, as poppler reads them; negative when unreadable.
struct PageGeometry {
    double width = -1;
    double height = -1;
    int rotation = -1;
};

inline PageGeometry pdf_page_geometry(const QString &path, int page)
{
    const QString number = QString::number(page);
    const ToolRun info = run(QStringLiteral("pdfinfo"),
                             {QStringLiteral("-f"), number, QStringLiteral("-l"), number, path});
    const QString text = QString::fromUtf8(info.out);
    PageGeometry geometry;
    const auto size = QRegularExpression(QStringLiteral("^Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+) pts").arg(number),
                                         QRegularExpression::MultilineOption)
                          .match(text);
    const auto rotation = QRegularExpression(QStringLiteral("^Page\\s+%1 rot:\\s+(\\d+)").arg(number),
                                             QRegularExpression::MultilineOption)
                              .match(text);
    if (info.exit_code == 0 && size.hasMatch() && rotation.hasMatch()) {
        geometry.width = size.captured(1).toDouble();
        geometry.height = size.captured(2).toDouble();
        geometry.rotation = rotation.captured(1).toInt();
    }
    return geometry;
}

// An EPS file's "%%BoundingBox:" as width and height in points; invalid when it has none.
inline QSize eps_box_size(const QByteArray &eps)
{
    const auto box = QRegularExpression(QStringLiteral(
                                            "^%%BoundingBox:\\s*(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)\\s+(-?\\d+)\\s*$"),
                                        QRegularExpression::MultilineOption)
                         .match(QString::fromLatin1(eps.left(4096)));
    if (!box.hasMatch())
        return QSize();
    return QSize(box.captured(3).toInt() - box.captured(1).toInt(), box.captured(4).toInt() - box.captured(2).toInt());
}

// What an EPS draws: everything from its first "%%Page:" on, the prolog's definitions left out.
inline QByteArray eps_page(const QByteArray &eps)
{
    const int page = eps.indexOf("\n%%Page:");
    return page < 0 ? QByteArray() : eps.mid(page);
}

// The samples of every image an EPS draws (width x height summed), for the images written inline
// by the EPS device ("BI ... /W w /H h ... ID") and Inkscape's ("/Width w /Height h").
inline qint64 eps_image_samples(const QByteArray &eps)
{
    static const QRegularExpression inline_image(
        QStringLiteral("\\nBI\\s[^\\n]*?(?:\\n[^\\n]*?){0,8}/W\\s+(\\d+)\\s*/H\\s+(\\d+)"));
    static const QRegularExpression dictionary(QStringLiteral("/Width\\s+(\\d+)\\s+/Height\\s+(\\d+)"));
    const QString page = QString::fromLatin1(eps_page(eps));
    qint64 samples = 0;
    for (const QRegularExpression *pattern : {&inline_image, &dictionary}) {
        auto matches = pattern->globalMatch(page);
        while (matches.hasNext()) {
            const auto match = matches.next();
            samples += match.captured(1).toLongLong() * match.captured(2).toLongLong();
        }
    }
    return samples;
}

// The colour that covers most of a PDF page, rendered by poppler on white.
inline QColor pdf_page_colour(const QString &path, int page, const QString &scratch_prefix)
{
    const ToolRun rendered = run(QStringLiteral("pdftoppm"),
                                 {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                  QString::number(page), QStringLiteral("-r"), QStringLiteral("24"),
                                  QStringLiteral("-png"), QStringLiteral("-singlefile"), path, scratch_prefix});
    const QImage image(scratch_prefix + QStringLiteral(".png"));
    if (rendered.exit_code != 0 || image.isNull())
        return QColor();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qRed(pixel) < 240 || qGreen(pixel) < 240 || qBlue(pixel) < 240)  // not the white paper or hole
                ++counts[pixel & 0xf0f0f0];
        }
    QRgb best = 0;
    int best_count = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > best_count) {
            best = it.key();
            best_count = it.value();
        }
    return best_count < 0 ? QColor() : QColor(best | 0x080808);
}

// Whether page content (pdf_text, or an EPS's page) sets its colours in CMYK and never in RGB.
inline bool paints_in_cmyk_only(const QByteArray &text)
{
    // The QByteArray overload would stop at the first NUL of the binary parts.
    const QString content = QString::fromLatin1(text.constData(), text.size());
    const bool cmyk =
        QRegularExpression(QStringLiteral("(^|\\s)([-\\d.]+\\s+){4}[kK](\\s|$)")).match(content).hasMatch();
    const bool rgb =
        QRegularExpression(QStringLiteral("(^|\\s)([-\\d.]+\\s+){3}(rg|RG)(\\s|$)")).match(content).hasMatch();
    return cmyk && !rgb;
}

// Every stream of a PDF, inflated where it is Flate-compressed, joined with the rest of the file:
// what a reader sees of the page content and the resources.
inline QByteArray pdf_text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QByteArray text = bytes;
    // Streams that are not plain zlib data (images, fonts with other filters) make qUncompress warn.
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &) {});
    int at = 0;
    while ((at = bytes.indexOf("stream", at)) >= 0) {
        int start = at + 6;
        if (bytes.mid(start, 2) == "\r\n")
            start += 2;
        else if (bytes.mid(start, 1) == "\n")
            start += 1;
        else {
            at = start;
            continue;
        }
        const int end = bytes.indexOf("endstream", start);
        if (end < 0)
            break;
        const int dictionary = bytes.lastIndexOf("<<", at);
        if (dictionary < 0 || !bytes.mid(dictionary, at - dictionary).contains("/FlateDecode")) {
            at = end + 9;
            continue;
        }
        // qUncompress wants the expected size in front; a generous guess is enough.
        QByteArray packed("\x00\x10\x00\x00", 4);
        packed += bytes.mid(start, end - start);
        text += '\n' + qUncompress(packed);
        at = end + 9;
    }
    qInstallMessageHandler(previous);
    return text;
}

inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct ZipMember {
    QString name;
    QByteArray content;
    bool deflated = false;
};

// Members in archive order, as libzip reads them.
inline QList<ZipMember> zip_members(const QString &archive_path)
{
    QList<ZipMember> members;
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return members;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        ZipMember member;
        member.name = QString::fromUtf8(zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_STRICT));
        member.deflated = stat.comp_method == ZIP_CM_DEFLATE;
        member.content.resize(static_cast<int>(stat.size));
        zip_file_t *file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (file) {
            zip_fread(file, member.content.data(), stat.size);
            zip_fclose(file);
        }
        members << member;
    }
    zip_discard(archive);
    return members;
}

inline bool unzip_tests_ok(const QString &archive_path)
{
    return run(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive_path}).exit_code == 0;
}

// Every file unzip makes of the archive, by its path under folder, with its content.
inline QMap<QString, QByteArray> unzip_files(const QString &archive_path, const QString &folder)
{
    QMap<QString, QByteArray> files;
    if (run(QStringLiteral("unzip"), {QStringLiteral("-q"), archive_path, QStringLiteral("-d"), folder}).exit_code != 0)
        return files;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QString path = entries.next();
        files.insert(QDir(folder).relativeFilePath(path), read_file(path));
    }
    return files;
}

// A resolution as a file states it: unit 1 (JFIF) or 2 (EXIF) is the inch.
struct Resolution {
    double x = 0;
    double y = 0;
    int unit = -1;
};

// The density of a JPEG's JFIF header, read from its bytes; none when the file has no JFIF header
// before its first frame.
inline std::optional<Resolution> jfif_density(const QString &path)
{
    const QByteArray bytes = read_file(path);
    const auto byte = [&bytes](int at) { return static_cast<unsigned char>(bytes.at(at)); };
    if (bytes.size() < 4 || byte(0) != 0xff || byte(1) != 0xd8)
        return std::nullopt;
    for (int at = 2; at + 4 <= bytes.size() && byte(at) == 0xff;) {
        const int marker = byte(at + 1);
        const int length = byte(at + 2) << 8 | byte(at + 3);
        if (marker == 0xda || (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xcc))
            break;  // the image data starts: any JFIF header would stand before it
        if (marker == 0xe0 && length >= 14 && bytes.mid(at + 4, 5) == QByteArray("JFIF\0", 5)
            && at + 2 + length <= bytes.size())
            return Resolution{static_cast<double>(byte(at + 12) << 8 | byte(at + 13)),
                              static_cast<double>(byte(at + 14) << 8 | byte(at + 15)), byte(at + 11)};
        at += 2 + length;
    }
    return std::nullopt;
}

// The resolution of a WebP's EXIF: the chunk taken out by webpmux, its first TIFF directory read
// here (either byte order); none when the file has no EXIF or it lacks the three entries.
inline std::optional<Resolution> webp_exif_resolution(const QString &path, const QString &scratch)
{
    QFile::remove(scratch);
    if (run(QStringLiteral("webpmux"),
            {QStringLiteral("-get"), QStringLiteral("exif"), path, QStringLiteral("-o"), scratch})
            .exit_code
        != 0)
        return std::nullopt;
    QByteArray tiff = read_file(scratch);
    if (tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    if (tiff.size() < 8 || (!tiff.startsWith("II") && !tiff.startsWith("MM")))
        return std::nullopt;
    const bool little = tiff.startsWith("II");
    const auto number = [&tiff, little](int at, int size) -> quint64 {
        if (at < 0 || at + size > tiff.size())
            return 0;
        quint64 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint64 b = static_cast<unsigned char>(tiff.at(at + i));
            value |= little ? b << (8 * i) : b << (8 * (size - 1 - i));
        }
        return value;
    };
    const int directory = static_cast<int>(number(4, 4));
    const int entries = static_cast<int>(number(directory, 2));
    Resolution found;
    int seen = 0;
    for (int i = 0; i < entries; ++i) {
        const int entry = directory + 2 + i * 12;
        const quint64 tag = number(entry, 2);
        const quint64 type = number(entry + 2, 2);
        if ((tag == 0x011a || tag == 0x011b) && type == 5) {
            const int at = static_cast<int>(number(entry + 8, 4));
            const quint64 denominator = number(at + 4, 4);
            if (denominator == 0)
                return std::nullopt;
            (tag == 0x011a ? found.x : found.y) = static_cast<double>(number(at, 4)) / static_cast<double>(denominator);
            ++seen;
        } else if (tag == 0x0128 && type == 3) {
            found.unit = static_cast<int>(number(entry + 8, 2));
            ++seen;
        }
    }
    return seen == 3 ? std::optional<Resolution>(found) : std::nullopt;
}

// The permissions any new file in folder gets (the user's umask decides them).
inline QFileDevice::Permissions usual_permissions(const QString &folder)
{
    const QString probe = folder + QStringLiteral("/.permission-probe");
    QFile file(probe);
    file.open(QIODevice::WriteOnly);
    file.close();
    const QFileDevice::Permissions permissions = file.permissions();
    file.remove();
    return permissions;
}

inline bool close_to(const QColor &colour, int r, int g, int b, int tolerance)
{
    return colour.isValid() && std::abs(colour.red() - r) <= tolerance && std::abs(colour.green() - g) <= tolerance
           && std::abs(colour.blue() - b) <= tolerance;
}

}  // namespace filechecks
