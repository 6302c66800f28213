/*
 * Picks folders and related notes for a new note, formats the short texts shown around it, and
 * asks the judge for a fitting folder. The functions keep no state between calls: each works from
 * its arguments, and only folderSuggestions reads the access policy and waits for an answer.
 * chipLabel builds on percent, so the rounding of a shown probability is decided in one place.
 */
#include "capture/NewNoteTasks.h"

#include "text/Graphemes.h"
#include "privacy/AccessPolicy.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <utility>

namespace kestrin::NewNoteTasks {

QString tooShortMessage() { return QStringLiteral("That was too short to transcribe. Try again."); }

QString transcribingStage() { return QStringLiteral("Transcribing and tidying\u2026"); }

QString checkingNamesStage() { return QStringLiteral("Checking names against your notes\u2026"); }

QString capturingStage(const QString& summary)
{
    return QStringLiteral("Making a note from ") + summary + QStringLiteral("\u2026");
}

QString defaultFolderId(const QList<FolderInfo>& folders)
{
    for (const FolderInfo& f : folders)
        if (f.name == QLatin1String("Notes"))
            return f.id;
    return folders.isEmpty() ? QString() : folders.first().id;
}

QString pickerLabel(const FolderInfo& folder)
{
    return folder.name + QStringLiteral("  (") + QString::number(folder.count) + QLatin1Char(')');
}

int percent(double probability)
{
    // NaN and infinities become 0 because converting them to int is undefined. For finite values
    // the clamp below keeps the product within ±1e8, which an int can hold.
    if (!std::isfinite(probability))
        return 0;
    // std::round takes halves away from zero.
    return int(std::round(std::clamp(probability, -1e6, 1e6) * 100));
}

QString chipLabel(const Zid::FolderScore& score)
{
    return score.folder.name + QLatin1Char(' ') + QString::number(percent(score.probability)) + QLatin1Char('%');
}

QList<Note> pickRelated(const QList<Candidate>& candidates)
{
    QList<Note> out;
    // Nothing is sorted here, so the caller's order decides who is offered. Scores 0.9, 0.55, 0.6,
    // 0.7, 0.8 give the notes of 0.9, 0.6 and 0.7: 0.55 doesn't beat the floor, and the loop ends
    // before 0.8.
    for (const Candidate& c : candidates) {
        if (out.size() == kRelatedShown)
            break;
        if (c.local > kRelatedFloor)
            out.append(c.note);
    }
    return out;
}

QString referenceLine(const Note& note)
{
    QStringList words;
    QString word;
    for (const QChar c : note.body.toString()) {
        if (c.isSpace()) {
            // The exchange hands over the finished word and leaves an empty one, so further white
            // space in the same run adds nothing.
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
        } else {
            word += c;
        }
    }
    // A body that doesn't end in white space still has its last word pending.
    if (!word.isEmpty())
        words.append(word);
    // Cut after joining, so collapsed white space doesn't use up the excerpt's length.
    const QString excerpt = text::graphemePrefix(words.join(QLatin1Char(' ')), kExcerptChars);
    return QStringLiteral("- ") + note.title + QStringLiteral(" [") + note.folder + QStringLiteral("]: ") + excerpt;
}

QString addition(const QString& title, const QString& text)
{
    return title.isEmpty() ? text : title + QLatin1Char('\n') + text;
}

QString withTranscript(const QString& text, const QString& transcript)
{
    return text + QStringLiteral("\n\nTranscript:\n") + transcript;
}

QString elapsedText(double seconds)
{
    // NaN, infinite, zero and negative lengths show as 0:00, and fractions are dropped. Minutes
    // don't roll over into hours: 3600 gives 60:00.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? (long long)seconds : 0;
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

// The arguments are taken by value because the coroutine may still need them after the caller's
// own copies are gone.
QCoro::Task<QList<Zid::FolderScore>> folderSuggestions(QString text, QList<Note> notes)
{
    // The policy filter runs before the folders are listed, so hidden notes add nothing to the
    // list the judge gets.
    const QList<FolderInfo> folders = FolderInfo::list(AccessPolicy::load().visibleNotes(notes));
    QCoro::Task<QList<Zid::FolderScore>> asking = Zid::homeFolder(text, folders);
    co_return co_await asking;
}

} // namespace kestrin::NewNoteTasks
