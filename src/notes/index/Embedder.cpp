// Sentence vectors through our on-device model, and note chunking.
#include "notes/index/Embedder.h"

#include "base/DataDir.h"
#include "base/InstallLayout.h"
#include "text/Graphemes.h"
#include "text/LanguageRecognizer.h"
#include "text/Whitespace.h"
#include "notes/index/embedder/SentenceModel.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

Q_LOGGING_CATEGORY(lcEmbedder, "kestrin.embedder")

namespace kestrin::Embedder {
namespace {

const QString kEnglish = QStringLiteral("en");

struct State {
    std::mutex modelLock;
    std::map<QString, std::shared_ptr<SentenceModel>> models; // under modelLock
    // The model files as they were when loading them last failed, so files
    // that stay broken are not parsed again on every call.
    std::map<QString, QString> failedFiles; // under modelLock
};

State& state()
{
    static State s;
    return s;
}

// The languages modelFolder finds a model for; text in any other gets English's.
constexpr std::array<QStringView, 1> kModelLanguages = {u"en"};

// The folder holding a language's model files.
std::optional<QString> modelFolder(const QString& language)
{
    if (language == kEnglish)
        return InstallLayout::resourcePath(QStringLiteral("sentence-model"));
    return std::nullopt;
}

// The language whose model embeds `text`. Recognising it is only worth its
// cost (CLD2 loaded, its tables relocated and read) when more than one
// language has a model: otherwise every text gets English's, whatever it is
// written in.
QString languageFor(const QString& text)
{
    if constexpr (kModelLanguages.size() == 1)
        return kModelLanguages.front().toString();
    else
        return LanguageRecognizer::dominantLanguage(text::graphemePrefix(text, 1000)).value_or(kEnglish);
}

QString filesSignature(const QString& folder)
{
    QString sig;
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& f : files)
        sig += QStringLiteral("%1 %2 %3\n").arg(f.fileName()).arg(f.size()).arg(f.lastModified().toMSecsSinceEpoch());
    return sig;
}

// The platform's "sentence model for a language": loads it, or gives nothing.
// Called with the model lock held.
std::unique_ptr<SentenceModel> findModel(State& s, const QString& language)
{
    const std::optional<QString> folder = modelFolder(language);
    if (!folder)
        return nullptr;
    const QString signature = filesSignature(*folder);
    const auto failed = s.failedFiles.find(language);
    if (failed != s.failedFiles.end() && failed->second == signature)
        return nullptr;
    // The packed copy of these very files, when one was saved before.
    const QString packed = packedModelPath(language, *folder);
    const QString source = *folder + u'\n' + signature;
    if (std::unique_ptr<SentenceModel> model = SentenceModel::loadPacked(packed, source))
        return model;
    QString error;
    std::unique_ptr<SentenceModel> model = SentenceModel::load(*folder, &error);
    if (!model) {
        qCWarning(lcEmbedder).noquote() << "The sentence model for" << language << "could not be loaded:" << error;
        s.failedFiles[language] = signature;
        return nullptr;
    }
    s.failedFiles.erase(language);
    // Only a speed-up for later runs: failing to save changes nothing else.
    if (DataDir::makeOwnerOnlyPath(QFileInfo(packed).path()))
        model->savePacked(packed, source);
    return model;
}

bool isAscii(const QString& s)
{
    for (QChar c : s) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// Walks the grapheme clusters of one line, `n` at a time.
class ClusterCursor {
public:
    explicit ClusterCursor(const QString& line) : line_(line), ascii_(isAscii(line))
    {
        if (ascii_)
            return;
        UErrorCode status = U_ZERO_ERROR;
        thread_local std::unique_ptr<icu::BreakIterator> cached;
        if (!cached)
            cached.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        status = U_ZERO_ERROR;
        text_ = utext_openUChars(nullptr, reinterpret_cast<const UChar*>(line.constData()), line.size(), &status);
        if (cached && text_ && U_SUCCESS(status)) {
            cached->setText(text_, status);
            if (U_SUCCESS(status)) {
                it_ = cached.get();
                it_->first();
            }
        }
    }
    ~ClusterCursor()
    {
        if (text_)
            utext_close(text_);
    }
    ClusterCursor(const ClusterCursor&) = delete;
    ClusterCursor& operator=(const ClusterCursor&) = delete;

    // The UTF-16 offset `n` clusters after the current one; moves there.
    qsizetype advance(qsizetype n)
    {
        if (ascii_ || !it_) {
            // A line holds no line feed, so no CR LF pair: one unit per cluster.
            at_ = std::min(line_.size(), at_ + n);
            return at_;
        }
        const int32_t next = it_->next(int32_t(n));
        at_ = next == icu::BreakIterator::DONE ? line_.size() : qsizetype(next);
        return at_;
    }

private:
    const QString& line_;
    bool ascii_;
    icu::BreakIterator* it_ = nullptr;
    UText* text_ = nullptr;
    qsizetype at_ = 0;
};

} // namespace

bool tooShortToTell(const QString& text)
{
    // One or two words give the recogniser too little to tell a language by.
    int words = 0;
    bool inWord = false;
    for (qsizetype i = 0; i < text.size() && words < 3; ++i) {
        const bool letter = text[i].isLetter();
        words += letter && !inWord;
        inWord = letter;
    }
    return words < 3;
}

bool knowsLanguageOf(const QString& text)
{
    if (tooShortToTell(text))
        return true;
    bool reliable = false;
    const std::optional<QString> language =
        LanguageRecognizer::dominantLanguage(text::graphemePrefix(text, 1000), &reliable);
    if (!language || !reliable)
        return true;
    return std::find(kModelLanguages.cbegin(), kModelLanguages.cend(), *language) != kModelLanguages.cend();
}

std::optional<Model> model(const QString& language)
{
    State& s = state();
    std::lock_guard lock(s.modelLock);
    for (const QString& candidate : {language, kEnglish}) {
        const auto it = s.models.find(candidate);
        if (it != s.models.end())
            return Model{candidate, it->second.get(), it->second};
        if (std::shared_ptr<SentenceModel> found = findModel(s, candidate)) {
            s.models.emplace(candidate, found);
            return Model{candidate, found.get(), found};
        }
    }
    return std::nullopt;
}

void releaseModels()
{
    State& s = state();
    std::map<QString, std::shared_ptr<SentenceModel>> dropped;
    {
        std::lock_guard lock(s.modelLock);
        dropped.swap(s.models);
    }
    // Unmapped here, outside the lock, unless a caller still computes with one.
}

QString packedModelPath(const QString& language, const QString& modelFolder)
{
    // Named by the folder too, so two installs taking turns (a packaged one
    // and one in ~/.local, say) don't each pack the model again every time.
    const QByteArray where =
        QCryptographicHash::hash(QDir(modelFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256)
            .toHex()
            .left(12);
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
           + QStringLiteral("/Kestrin/sentence-model-%1-%2-%3.packed")
                 .arg(language)
                 .arg(int(PackedMatrix::bestKernel()))
                 .arg(QString::fromLatin1(where));
}

std::optional<QVector<float>> unitLength(QVector<float> v)
{
    float sum = 0;
    for (float x : v)
        sum += x * x;
    if (!(sum > 0))
        return std::nullopt;
    const float length = std::sqrt(sum);
    for (float& x : v)
        x /= length;
    return v;
}

namespace {

// The vectors of the last few texts asked for: a search asks for its
// question's vector in each of its halves, and Discover for the same
// excerpts run after run. Only texts up to a few thousand characters are
// kept, so it stays small. A text whose vector is being computed is waited
// for rather than computed twice (a command may start on its question's
// vector before its search asks for it).
class Recent {
public:
    // The kept vector of `text`, once no other caller is computing it; when
    // none is kept, the caller computes it and must call `release`.
    std::optional<Embedding> findOrClaim(const QString& text)
    {
        std::unique_lock guard(lock_);
        for (;;) {
            for (const auto& [key, value] : entries_)
                if (key == text)
                    return value;
            if (!computing_.contains(text)) {
                computing_.insert(text);
                return std::nullopt;
            }
            done_.wait(guard);
        }
    }
    // Ends the claim on `text`, keeping its vector when there is one.
    void release(const QString& text, const std::optional<Embedding>& e)
    {
        constexpr std::size_t kKept = 32;
        {
            std::lock_guard guard(lock_);
            computing_.remove(text);
            if (e && text.size() <= 4000) {
                if (entries_.size() == kKept)
                    entries_.pop_front();
                entries_.emplace_back(text, *e);
            }
        }
        done_.notify_all();
    }

private:
    std::mutex lock_;
    std::condition_variable done_;
    std::deque<std::pair<QString, Embedding>> entries_;
    QSet<QString> computing_;
};

Recent& recent()
{
    static Recent r;
    return r;
}

} // namespace

namespace {

std::optional<Embedding> compute(const QString& text)
{
    const QString language = languageFor(text);
    const std::optional<Model> m = model(language);
    if (!m)
        return std::nullopt;
    const QString input = text::graphemePrefix(text, 2000);
    // No lock: a model computes on any number of threads at once.
    std::optional<QVector<float>> raw = m->model->vectorFor(input);
    if (!raw)
        return std::nullopt;
    std::optional<QVector<float>> unit = unitLength(std::move(*raw));
    if (!unit)
        return std::nullopt;
    return Embedding{m->language, std::move(*unit)};
}

} // namespace

std::optional<Embedding> vector(const QString& text)
{
    Recent& kept = recent();
    if (std::optional<Embedding> known = kept.findOrClaim(text))
        return known;
    std::optional<Embedding> e;
    try {
        e = compute(text);
    } catch (...) {
        kept.release(text, std::nullopt);
        throw;
    }
    kept.release(text, e);
    return e;
}

QStringList chunks(const QString& title, const QString& text, qsizetype size, qsizetype limit)
{
    // A size below 1 would never finish cutting a line.
    size = std::max<qsizetype>(size, 1);
    limit = std::max<qsizetype>(limit, 0);

    QStringList list;
    QString current;
    qsizetype currentLength = 0;
    // Only the first `limit` chunks are kept, and chunks are only ever
    // appended, so the work can stop once that many exist.
    auto full = [&] { return list.size() >= limit; };

    qsizetype lineStart = 0;
    while (!full() && lineStart <= text.size()) {
        qsizetype lineEnd = text.indexOf(u'\n', lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QString line = text.mid(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        if (text::holdsOnlyHorizontalSpace(line))
            continue;

        qsizetype length = text::graphemeCount(line);
        if (currentLength + length > size && !current.isEmpty()) {
            list << current;
            current.clear();
            currentLength = 0;
            if (full())
                break;
        }
        qsizetype restStart = 0;
        if (length > size) {
            ClusterCursor cursor(line);
            while (length > size && !full()) {
                const qsizetype end = cursor.advance(size);
                list << line.mid(restStart, end - restStart);
                restStart = end;
                length -= size;
            }
            if (full())
                break;
        }
        const QString rest = line.mid(restStart);
        if (current.isEmpty()) {
            current = rest;
            currentLength = length;
        } else {
            // A line ending in CR forms one character with the joining LF.
            currentLength += length + (current.endsWith(u'\r') ? 0 : 1);
            current += u'\n';
            current += rest;
        }
    }
    if (!full() && !current.isEmpty())
        list << current;

    if (list.isEmpty())
        list << title;
    if (list.size() > limit)
        list = list.mid(0, limit);
    for (QString& chunk : list)
        chunk = title + u'\n' + chunk;
    return list;
}

} // namespace kestrin::Embedder
