/*
 * Reads the environment anew at each call, so both functions follow a later change to the
 * variable.
 */
#include "engine/files/sourcedate.h"

namespace sourcedate {

qint64 epoch()
{
    const QByteArray text = qgetenv("SOURCE_DATE_EPOCH");
    // Twelve digits at most, so toLongLong() below cannot overflow.
    if (text.isEmpty() || text.size() > 12)
        return fixed_epoch;
    for (const char c : text)
        if (c < '0' || c > '9')
            return fixed_epoch;
    return text.toLongLong();
}

QString environment_entry() { return QStringLiteral("SOURCE_DATE_EPOCH=%1").arg(epoch()); }

}  // namespace sourcedate
