#include "engine/error.h"

BaseTesviraException::BaseTesviraException(const QString &message) : std::runtime_error(message.toStdString()) {}

TesviraCancelException::TesviraCancelException(const QString &format, const QString &id)
    : BaseTesviraException(QStringLiteral("Process canceled, %1 - %2").arg(id, format)),
      message(QStringLiteral("Process canceled, %1 - %2").arg(id, format))
{
}
