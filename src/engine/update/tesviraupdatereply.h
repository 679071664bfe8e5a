#pragma once
// What the update server's answer to "/releases/info" says, read apart from the network: the
// window hands over the reply's status and body, and gets the announced version or nothing.

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <optional>

class TesviraUpdateReply
{
public:
    // The version the reply announces. Only a reply without an HTTP status (http_status empty) or
    // with a 2xx one, whose body is a JSON object holding "latest_version" and "date" as texts,
    // announces one; anything else gives nothing. The version text is given as the server wrote
    // it, whatever its form.
    static std::optional<QString> latest_version(std::optional<int> http_status, const QByteArray &body);

    // The one reading of a version text used wherever versions are compared: whole numbers joined
    // by "." ("1.10.2"), read without a sign, blank or suffix, with trailing zero parts dropped so
    // that "1.1" equals "1.1.0.0" and compares below "1.1.0.1". Any other text, or a part too large
    // for an int, gives nothing: such a text is never a newer version.
    static std::optional<QVersionNumber> dotted_version(const QString &text);
};
