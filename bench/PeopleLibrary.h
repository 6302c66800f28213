// A library shaped like the ones people keep, generated anew at each size
// rather than copied from a smaller one: every note its own text, drawn from
// a vocabulary that grows with the library (about 40 * notes^0.6 words, so a
// larger library brings names, places and terms a smaller one never has),
// word frequencies that fall off as people's do (Zipf), sizes from 200 B to
// 20 KB (most a few hundred bytes to a few KB), nested folders (areas,
// projects, a journal by year and month), YAML front matter on some notes,
// headings, lists and tasks, and dates over six years running to today.
// Written as a notes folder (one Markdown file per note, its modified time
// its date) and as the notes host's JSON store.
#pragma once

#include "SyntheticLibrary.h"

#include "text/Dates.h"
#include "notes/NoteHTML.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <vector>

#include <sys/time.h>

namespace kestrin::bench {

struct PeopleNote {
    QString rel;   // "Projects/Garden/Raised beds.md"
    QString title; // its first heading
    QString folder;
    QByteArray bytes; // the file
    QString text;     // what a store keeps: the note's lines without front matter
    QDateTime modified;
};

class PeopleLibrary {
public:
    static PeopleLibrary generate(int count, std::uint64_t seed, const QDateTime& today)
    {
        PeopleLibrary lib;
        Random r(seed ^ std::uint64_t(count) * 0x9E3779B97F4A7C15ull);
        const std::vector<QString> vocabulary = makeVocabulary(r, count);
        // Zipf over the vocabulary: rank k drawn with weight 1/(k+2.7).
        std::vector<double> cumulative(vocabulary.size());
        double total = 0;
        for (std::size_t k = 0; k < vocabulary.size(); ++k)
            cumulative[k] = total += 1.0 / (double(k) + 2.7);
        const auto word = [&]() -> const QString& {
            const double x = r.unit() * total;
            const auto it = std::lower_bound(cumulative.begin(), cumulative.end(), x);
            return vocabulary[std::size_t(
                std::min<std::ptrdiff_t>(it - cumulative.begin(), std::ptrdiff_t(vocabulary.size()) - 1))];
        };
        const QStringList areas = {"Projects", "Areas", "Resources", "Archive", "Work", "Home", "Reading", "Recipes"};
        QSet<QString> taken;
        const qint64 span = qint64(6) * 365 * 24 * 3600 * 1000;
        for (int i = 0; i < count; ++i) {
            PeopleNote n;
            // Newest first: the first note is from today, the rest spread back
            // over six years, more of them recent.
            const double age = i == 0 ? 0 : std::pow(r.unit(), 1.7);
            n.modified = today.addMSecs(-qint64(age * double(span)) - r.below(3600) * 1000);
            const bool journal = r.chance(0.25);
            QStringList title;
            for (int w = r.between(2, 5); w > 0; --w)
                title.append(word());
            title[0][0] = title[0][0].toUpper();
            if (journal) {
                const QDate d = n.modified.date();
                n.folder = QStringLiteral("Journal/%1/%2").arg(d.year()).arg(d.month(), 2, 10, QLatin1Char('0'));
                n.title = d.toString(Qt::ISODate) + QLatin1Char(' ') + title.join(u' ');
            } else {
                n.folder = r.pick(areas);
                if (r.chance(0.6))
                    n.folder += u'/' + capitalised(word());
                if (r.chance(0.2))
                    n.folder += u'/' + capitalised(word());
                n.title = title.join(u' ');
            }
            QString rel = n.folder + u'/' + fileName(n.title);
            for (int k = 2; taken.contains(rel.toLower()); ++k)
                rel = n.folder + u'/' + fileName(n.title) + QStringLiteral(" %1").arg(k);
            taken.insert(rel.toLower());
            n.rel = rel + QStringLiteral(".md");

            // Sizes log-normal around 1.5 KB, kept within 200 B..20 KB.
            const double gauss =
                std::sqrt(-2.0 * std::log(std::max(r.unit(), 1e-12))) * std::cos(6.283185307 * r.unit());
            const int target = std::clamp(int(std::exp(std::log(1500.0) + 1.1 * gauss)), 200, 20000);
            QString body = QStringLiteral("# ") + n.title + QStringLiteral("\n\n");
            while (body.size() < target) {
                switch (r.below(6)) {
                case 0: // a list, sometimes of tasks
                    for (int items = r.between(2, 6); items > 0; --items) {
                        body += r.chance(0.3) ? (r.chance(0.5) ? QStringLiteral("- [ ] ") : QStringLiteral("- [x] "))
                                              : QStringLiteral("- ");
                        body += sentence(r, word, 3, 9) + u'\n';
                    }
                    body += u'\n';
                    break;
                case 1:
                    body += QStringLiteral("## ") + capitalised(word()) + u' ' + word() + QStringLiteral("\n\n");
                    break;
                default: // a paragraph
                    for (int s = r.between(1, 5); s > 0; --s)
                        body += sentence(r, word, 5, 18) + u' ';
                    body.chop(1);
                    body += QStringLiteral("\n\n");
                }
            }
            n.text = body.trimmed();
            QString file;
            if (r.chance(0.35)) {
                file = QStringLiteral("---\ntags: [%1, %2]\ncreated: %3\n")
                           .arg(word(), word(), n.modified.addDays(-r.below(30)).date().toString(Qt::ISODate));
                if (r.chance(0.3))
                    file += QStringLiteral("aliases: [\"%1\"]\n").arg(capitalised(word()));
                file += QStringLiteral("---\n");
            }
            file += body;
            n.bytes = file.toUtf8();
            lib.notes.push_back(std::move(n));
        }
        return lib;
    }

    // Writes every note under `root`, its file dated as the note. False when a
    // file can't be written.
    bool writeFolder(const QString& root) const
    {
        for (const PeopleNote& n : notes) {
            const QString path = root + u'/' + n.rel;
            QDir().mkpath(QFileInfo(path).absolutePath());
            // Plain writes: a benchmark's files need no sync to disk each.
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(n.bytes) != n.bytes.size())
                return false;
            f.close();
            const qint64 ms = n.modified.toMSecsSinceEpoch();
            const struct timeval times[2] = {{time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)},
                                             {time_t(ms / 1000), suseconds_t(ms % 1000 * 1000)}};
            if (::utimes(QFile::encodeName(path).constData(), times) != 0)
                return false;
        }
        return true;
    }

    // The same notes as a kestrin-notes-host store file, a folder per folder path.
    QByteArray hostStore() const
    {
        const QString store = QStringLiteral("PEOPLE-%1").arg(notes.size());
        QHash<QString, QString> folderIds;
        QJsonArray folders, list;
        qint64 next = 1;
        for (const PeopleNote& n : notes) {
            QString& id = folderIds[n.folder];
            if (id.isEmpty()) {
                id = QStringLiteral("x-coredata://%1/ICFolder/p%2").arg(store).arg(next++);
                folders.append(QJsonObject{{"id", id}, {"name", n.folder}});
            }
            const QString when = text::isoUTCMillis(n.modified);
            list.append(QJsonObject{{"id", QStringLiteral("x-coredata://%1/ICNote/p%2").arg(store).arg(next++)},
                                    {"folderId", id},
                                    {"html", NoteHTML::fromPlainText(n.text, true)},
                                    {"created", when},
                                    {"modified", when}});
        }
        return QJsonDocument(QJsonObject{{"storeId", store}, {"nextId", next}, {"folders", folders}, {"notes", list}})
            .toJson(QJsonDocument::Compact);
    }

    qint64 bytes() const
    {
        qint64 sum = 0;
        for (const PeopleNote& n : notes)
            sum += n.bytes.size();
        return sum;
    }

    std::vector<PeopleNote> notes;

private:
    static QString capitalised(QString w)
    {
        if (!w.isEmpty())
            w[0] = w[0].toUpper();
        return w;
    }

    static QString fileName(const QString& title)
    {
        QString s;
        for (const QChar c : title)
            s += QStringLiteral("/\\:*?\"<>|#^[]").contains(c) ? QLatin1Char(' ') : c;
        return s.simplified().left(100);
    }

    template <typename Word> static QString sentence(Random& r, Word& word, int from, int to)
    {
        QStringList words;
        for (int w = r.between(from, to); w > 0; --w)
            words.append(word());
        QString s = words.join(u' ');
        s[0] = s[0].toUpper();
        return s + (r.chance(0.1) ? u'?' : u'.');
    }

    // English's common words first (the most frequent ranks), then words
    // made of syllables: the larger the library, the more of them.
    static std::vector<QString> makeVocabulary(Random& r, int count)
    {
        static const char* const common[] = {
            "the",    "and",    "to",      "of",      "a",       "in",      "is",       "for",    "that",    "with",
            "on",     "it",     "this",    "we",      "be",      "at",      "from",     "have",   "not",     "are",
            "next",   "week",   "meeting", "call",    "notes",   "plan",    "idea",     "list",   "buy",     "book",
            "trip",   "train",  "budget",  "garden",  "recipe",  "project", "review",   "draft",  "team",    "client",
            "friday", "monday", "morning", "evening", "weekend", "school",  "doctor",   "house",  "kitchen", "paint",
            "coffee", "dinner", "flight",  "hotel",   "ticket",  "invoice", "contract", "design", "release", "bug",
        };
        static const char* const syllables[] = {"ka", "lo",  "mi",  "ren", "tor", "vel", "an",  "sti",  "bra", "qu",
                                                "el", "dor", "fen", "gri", "hal", "jo",  "mar", "ness", "pol", "rik",
                                                "sa", "tem", "ul",  "vor", "wen", "yas", "zel", "ber",  "cha", "dun"};
        const int size = int(40.0 * std::pow(double(count), 0.6)) + int(std::size(common));
        std::vector<QString> out;
        out.reserve(std::size_t(size));
        for (const char* w : common)
            out.push_back(QString::fromLatin1(w));
        QSet<QString> seen(out.begin(), out.end());
        while (int(out.size()) < size) {
            QString w;
            for (int s = r.between(2, 4); s > 0; --s)
                w += QLatin1String(r.pick(syllables));
            if (!seen.contains(w)) {
                seen.insert(w);
                out.push_back(w);
            }
        }
        return out;
    }
};

} // namespace kestrin::bench
