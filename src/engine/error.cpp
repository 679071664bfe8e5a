/*
 * Builds the base error, whose text std::runtime_error keeps as UTF-8, and the cancel error, which
 * also keeps it as a QString.
 */
#include "engine/error.h"

BaseTesviraException::BaseTesviraException(const QString &message, Refusal refusal)
    : std::runtime_error(message.toStdString()), refused(refusal)
{
}

// Both places are filled in one arg() call, so a "%1" inside id stays as it is.
TesviraCancelException::TesviraCancelException(const QString &format, const QString &id)
    : BaseTesviraException(QStringLiteral("Process canceled, %1 - %2").arg(id, format)),
      message(QStringLiteral("Process canceled, %1 - %2").arg(id, format))
{
}
