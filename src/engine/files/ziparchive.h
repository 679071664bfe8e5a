#pragma once
// One ZIP archive written whole: every member deflated at the default level, ZIP64 where needed,
// names stored as UTF-8, no name twice (an unpacked archive would keep only one of them).

#include <QByteArray>
#include <QString>

#include <vector>

class ZipArchive
{
public:
    explicit ZipArchive(const QString &path);

    // The file at source, stored under name ("icon1.png", or with folders: "PNG/icon1.png"). Read
    // only at commit(). TesviraFileError when the archive holds a member of that name already.
    void add_file(const QString &source, const QString &name);
    // bytes stored under name; source names where they come from in messages.
    void add_bytes(const QByteArray &bytes, const QString &name, const QString &source);

    // Writes the archive into a temporary file beside the path, then puts it in place of any
    // earlier file. An archive without members is still written (an empty ZIP). On failure the old
    // file stays as it was, no staging file is left, and TesviraFileError (naming the archive or the
    // member's source, and the reason) is raised.
    void commit() const;

private:
    struct Member {
        QString source;
        QByteArray name;
        QByteArray bytes;
        bool in_memory = false;
    };
    void add(Member member);

    void write_members(const QString &staging) const;

    QString archive_path;
    std::vector<Member> members;
};
