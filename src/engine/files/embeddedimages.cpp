/*
 * Puts the local pictures an SVG links to inside the SVG itself, as base64 data URIs. Each image
 * tag's link is freed of its XML escapes, resolved to a path and its file read, and the first
 * bytes decide the media type. An empty path, empty bytes or an empty type all end the same way:
 * that link stays as written, and the caller is not told.
 */
#include "engine/files/embeddedimages.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

namespace embeddedimages {

namespace {

// The media types of what browsers and Inkscape draw from an <image>, by the file's own first bytes:
// a file named .png may be anything.
QByteArray media_type(const QByteArray &bytes)
{
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return "image/png";
    if (bytes.startsWith("\xff\xd8\xff"))
        return "image/jpeg";
    if (bytes.startsWith("GIF87a") || bytes.startsWith("GIF89a"))
        return "image/gif";
    // Bytes 4 to 7 hold the RIFF chunk's size, which varies, so the format's name is looked for at
    // byte 8.
    if (bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return "image/webp";
    if (bytes.startsWith("BM"))
        return "image/bmp";
    return QByteArray();
}

// An attribute's value as written in XML, read: the five named entities and character references.
QString unescaped(const QString &value)
{
    // One pass over the value, so text a reference yields is not read again: "&amp;lt;" becomes
    // "&lt;", not "<".
    static const QRegularExpression reference(QStringLiteral("&(#x[0-9A-Fa-f]+|#[0-9]+|amp|lt|gt|quot|apos);"));
    QString text;
    int at = 0;
    for (auto it = reference.globalMatch(value); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        text += value.mid(at, match.capturedStart() - at);
        const QString name = match.captured(1);
        static const QHash<QString, QString> named{{QStringLiteral("amp"), QStringLiteral("&")},
                                                   {QStringLiteral("lt"), QStringLiteral("<")},
                                                   {QStringLiteral("gt"), QStringLiteral(">")},
                                                   {QStringLiteral("quot"), QStringLiteral("\"")},
                                                   {QStringLiteral("apos"), QStringLiteral("'")}};
        if (named.contains(name)) {
            text += named.value(name);
        } else {
            // "#x41" is read as hexadecimal from its third character and "#65" as decimal from its
            // second; both give "A".
            const uint code = name.startsWith(QLatin1String("#x")) ? name.mid(2).toUInt(nullptr, 16)
                                                                   : name.mid(1).toUInt();
            text += QString::fromUcs4(&code, 1);
        }
        at = match.capturedEnd();
    }
    return text + value.mid(at);
}

// The local file a link names, or nothing.
QString linked_file(const QString &link, const QString &svg_folder)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
        return QString();
    // Must come before the scheme test, which "file:" would match too and so be dropped.
    if (trimmed.startsWith(QLatin1String("file:")))
        return QUrl(trimmed).toLocalFile();
    // Web links and images already embedded as "data:" end here and keep their text.
    if (trimmed.contains(scheme))
        return QString();
    // A relative link counts from the SVG's folder, with "my%20logo.png" read as "my logo.png"; an
    // absolute path ignores the folder.
    return QDir(svg_folder).absoluteFilePath(QUrl::fromPercentEncoding(trimmed.toUtf8()));
}

}  // namespace

QByteArray embedded(const QByteArray &svg, const QString &svg_folder)
{
    static const QRegularExpression image(QStringLiteral("<(?:[A-Za-z_][\\w.-]*:)?image\\b[^>]*>"));
    static const QRegularExpression href(
        QStringLiteral("(\\s(?:[A-Za-z_][\\w.-]*:)?href\\s*=\\s*)(?:\"([^\"]*)\"|'([^']*)')"));
    const QString text = QString::fromUtf8(svg);
    QString result;
    int at = 0;
    bool changed = false;
    for (auto tags = image.globalMatch(text); tags.hasNext();) {
        const QRegularExpressionMatch tag = tags.next();
        QString element = tag.captured();
        const QRegularExpressionMatch link = href.match(element);
        if (link.hasMatch()) {
            // The alternative that did not match is null, which tells single quotes from double.
            const QString value = link.captured(2).isNull() ? link.captured(3) : link.captured(2);
            const QString path = linked_file(unescaped(value), svg_folder);
            QFile file(path);
            const QByteArray bytes = !path.isEmpty() && file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            const QByteArray type = media_type(bytes);
            if (!type.isEmpty()) {
                const QString uri = QStringLiteral("data:%1;base64,%2")
                                        .arg(QString::fromLatin1(type), QString::fromLatin1(bytes.toBase64()));
                // Group 1 keeps the attribute's spacing and prefix. Double quotes suit either
                // original, as the URI contains none.
                element.replace(link.capturedStart(), link.capturedLength(),
                                link.captured(1) + QLatin1Char('"') + uri + QLatin1Char('"'));
                changed = true;
            }
        }
        // Offsets refer to the untouched text, so a longer element does not shift later ones.
        result += text.mid(at, tag.capturedStart() - at) + element;
        at = tag.capturedEnd();
    }
    // With nothing embedded the caller gets its own bytes back, not a copy decoded and encoded
    // again.
    if (!changed)
        return svg;
    return (result + text.mid(at)).toUtf8();
}

}  // namespace embeddedimages
