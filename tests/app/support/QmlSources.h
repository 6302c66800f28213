// Every QML file of the application's module, as its lines: for the checks
// that read the views' sources for a rule they must keep.
#pragma once

#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin::test {

struct QmlSource {
    QString name; // the file's name, without its folders
    QStringList lines;
};

inline QList<QmlSource> qmlSources()
{
    QList<QmlSource> sources;
    QDirIterator it(QStringLiteral(":/qt/qml/Kestrin"), {QStringLiteral("*.qml")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            sources.append({f.fileName().section(u'/', -1), QString::fromUtf8(f.readAll()).split(u'\n')});
    }
    return sources;
}

} // namespace kestrin::test
