#pragma once
// Reading and writing a whole file in the settings tests, where the bytes are what is checked.

#include <QByteArray>
#include <QFile>
#include <QString>

namespace plsr::test {

inline QByteArray contentOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace plsr::test
