#pragma once
// What libxml2 reports while it reads a drawing or evaluates a query, kept for one message.

#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <QString>

namespace selection {

// libxml2 2.12 made the error handlers take a const error.
#if LIBXML_VERSION >= 21200
using XmlErrorPointer = const xmlError *;
#else
using XmlErrorPointer = xmlErrorPtr;
#endif

// The first fatal error says why the file did not parse; later ones are mostly its echoes.
struct ParseErrors {
    // Named in a message whose error record names no file (a failed character conversion).
    QString file;
    QString first_fatal;
    QString first_error;
    // Messages libxml2 gives as bare text, without an error record.
    QString loose_text;

    QString reason() const
    {
        if (!first_fatal.isEmpty())
            return first_fatal;
        return !first_error.isEmpty() ? first_error : loose_text.trimmed();
    }
};

// Keeps the error in errors when it is the first of its level; null pointers are ignored.
void record_error(ParseErrors *errors, XmlErrorPointer error);

}  // namespace selection
