// One written insight: a short title, one or two sentences, and the name of
// the symbol drawn beside it. Equal and hashed on all three; lists on screen
// tell insights apart by title.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QStringList>

namespace kestrin {

struct AIInsight {
    QString title;
    QString body;
    QString icon;

    QString id() const { return title; }
    friend bool operator==(const AIInsight&, const AIInsight&) = default;

    // The symbols the model may pick from, in the order the prompt names them.
    static const QStringList& icons();
    // The symbol of an insight that names none from the list.
    static QString fallbackIcon() { return QStringLiteral("lightbulb"); }
};

inline size_t qHash(const AIInsight& i, size_t seed = 0) noexcept { return qHashMulti(seed, i.title, i.body, i.icon); }

} // namespace kestrin
