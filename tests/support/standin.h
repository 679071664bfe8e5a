#pragma once
// Small stand-in programs that tests write to provoke a failure of an outside program.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Writes script (its "#!" line included) to path, executable by its owner, and returns path.
inline QString write_standin(const QString &path, const QByteArray &script)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(script);
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}
