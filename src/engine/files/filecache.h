#pragma once
// A folder of files addressed by their keys (a digest of everything that decides a file's bytes),
// shared by runs on one machine or many: entries are written under a temporary name inside the
// folder and take their own name in one rename, so several writers at once never show a reader part
// of an entry; an entry is trusted only when its bytes have the size and SHA-256 its header records,
// and a damaged one is dropped and written anew by the next put. The entry's modification time is
// the time it was last used (set on every hit), which trim() goes by.
//
// An entry is one file, <folder>/<first two characters of the key>/<key>: a header line
// "tesvira-cache 1 <size> <sha256>\n" and then the file's bytes.

#include <QString>
#include <QtGlobal>

class FileCache
{
public:
    explicit FileCache(const QString &folder);

    const QString &folder() const { return root; }

    // Writes the entry of key to target (replacing target whole, with the usual permissions of a new
    // file: a copy, never a link into the cache) and marks it used. False, with target untouched, when
    // there is no entry or it is damaged (then it is removed). TesviraFileError when target cannot be
    // written.
    bool take(const QByteArray &key, const QString &target) const;

    // The bytes of key's entry when it is whole, marked used; null when there is none or it is
    // damaged (then it is removed).
    QByteArray read(const QByteArray &key) const;
    // Whether an entry of key is there, without reading it (it may still turn out damaged).
    bool has(const QByteArray &key) const;

    // Puts the bytes of source under key. TesviraFileError when source cannot be read or the
    // folder cannot be written.
    void put(const QByteArray &key, const QString &source) const;
    void put_bytes(const QByteArray &key, const QByteArray &content) const;

    // Removes the least recently used entries until the entries take at most limit bytes; returns how
    // many were removed. Temporary files of writers that stopped more than a day ago go too.
    int trim(qint64 limit) const;

    // "10G", "500M", "64k", "1000": bytes, with binary multiples. False for any other text.
    static bool size_from_text(const QString &text, qint64 *bytes);

    // Where the entry of key lies.
    QString entry_path(const QByteArray &key) const;

private:
    QString root;
};
