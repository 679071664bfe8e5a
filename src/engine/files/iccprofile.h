#pragma once
// A CMYK ICC profile as a print-ready PDF uses it: the colours are converted through it and it is
// embedded byte for byte as the file's output intent, with its own description naming the press.

#include <QByteArray>
#include <QString>

class IccProfile
{
public:
    // The profile at path. TesviraRequestError (Refusal::OutputProfile) when the file cannot be
    // read or is not an ICC profile of CMYK output; the message says which.
    static IccProfile read(const QString &path);

    const QByteArray &bytes() const { return data; }
    // The profile's description, else its file name: what names the printing condition.
    const QString &description() const { return name; }

private:
    QByteArray data;
    QString name;
};
