// The run's log: whole lines from many writers at once, IDs that never break a line.
#include "engine/process/exportlog.h"

#include "support/filechecks.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(ExportLog, QuotedIdsNeverBreakALine)
{
    struct Case {
        QString id;
        QString quoted;
    };
    // Single quotes and backslashes get a backslash, line breaks, returns and tabs their short
    // escapes, and the other control characters \x with two hex digits. That includes U+0085, a
    // line break in Unicode though not in ASCII. The accented letter and the double quotes stay as
    // they are.
    const Case cases[] = {
        {"icon1", "'icon1'"},
        {"it's", "'it\\'s'"},
        {"back\\slash", "'back\\\\slash'"},
        {"two\nlines\r\tand tab", "'two\\nlines\\r\\tand tab'"},
        {QString::fromUtf8("bell\x07 del\x7f"), "'bell\\x07 del\\x7f'"},
        {QString(QChar(0x85)) + QStringLiteral("next line"), "'\\x85next line'"},
        {QStringLiteral("ícone \"ok\""), QStringLiteral("'ícone \"ok\"'")},
        {"", "''"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExportLog::quoted(c.id), c.quoted);
}

TEST(ExportLog, LinesOfManyWritersNeverCutIntoEachOther)
{
    QTemporaryDir root;
    const QString path = root.filePath(QStringLiteral("run.log"));
    {
        // The inner block ends the log's life before the file is read. The threads hold a
        // reference to the log, so they are joined first.
        ExportLog log(path);
        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&log, w] {
                for (int i = 0; i < 500; ++i)
                    log.write_line(QStringLiteral("writer %1 line %2 ").arg(w).arg(i) + QString(200, QLatin1Char('x')));
            });
        for (std::thread &writer : writers)
            writer.join();
    }
    const QList<QByteArray> lines = filechecks::read_file(path).split('\n');
    ASSERT_EQ(lines.size(), 4 * 500 + 1);  // the last line break leaves one empty piece
    EXPECT_TRUE(lines.last().isEmpty());
    // Two lines joined by a lost break would pass this check of beginning and end; the count of
    // 2001 pieces catches that.
    for (int k = 0; k + 1 < lines.size(); ++k)
        EXPECT_TRUE(lines[k].startsWith("writer ") && lines[k].endsWith(QByteArray(200, 'x'))) << lines[k].constData();
}
