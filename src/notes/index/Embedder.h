// Sentence vectors of texts, and the cutting of a note's text into the chunks
// that get one vector each. Vectors are made on this machine by our own sentence
// model; only English has one, so text in any other language gets the English
// vector and the language code "en".
//
// Program-wide state (created on first use): the models loaded so far, kept
// until releaseModels(), and one lock around finding and loading them. Vectors
// are computed without a lock, on as many threads as call at once (each has
// buffers of its own over the shared weights). Everything here may be called
// from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <optional>

namespace kestrin {

class SentenceModel;

namespace Embedder {

// A sentence vector (unit length) with the language code of the model that made it.
struct Embedding {
    QString language;
    QVector<float> vector;
};

// The language actually used and its model.
struct Model {
    QString language;
    SentenceModel* model = nullptr; // lives as long as `owner`
    std::shared_ptr<SentenceModel> owner;
};

// The text's language and vector, or nothing when no vector can be made (empty
// text, no model, an all-zero vector). The language is recognised from the
// first 1000 characters (only when more than one language has a model); the
// vector is made from the first 2000.
std::optional<Embedding> vector(const QString& text);

// Whether a sentence model here knows the language `text` is written in.
// Text in any other language gets English's vector, which places it by
// little more than the letters it shares with others. Text in no language
// the recogniser is sure of counts as English, and so does a text too short
// to tell.
bool knowsLanguageOf(const QString& text);

// Whether `text` is too short to tell its language by: one or two words (a
// name, "Kazuo Ishiguro", "écran mat").
bool tooShortToTell(const QString& text);

// The model for `language`, or else for English; nothing when neither has one.
// A model is loaded once and kept; a missing one is looked for again next time.
std::optional<Model> model(const QString& language);

// Lets go of the models loaded so far (a long-running program with nothing
// left to embed gives their memory back); a Model still held keeps its own
// until dropped, and the next vector loads the model again.
void releaseModels();

// The text cut into chunks of whole lines of at most about `size` characters
// (a longer line is cut into pieces of exactly `size`), lines of spaces and
// tabs dropped, at most `limit` chunks, each beginning with the title and a
// line feed. A text with nothing to cut gives one chunk: the title.
QStringList chunks(const QString& title, const QString& text, qsizetype size, qsizetype limit);

// Where the ready-to-use copy of the model in `modelFolder` is kept: the
// user's cache folder, one file per language, kernel and model folder.
QString packedModelPath(const QString& language, const QString& modelFolder);

// `v` divided by its Euclidean length (squares summed in order in 32-bit
// floats), or nothing when that sum is not greater than 0.
std::optional<QVector<float>> unitLength(QVector<float> v);

} // namespace Embedder
} // namespace kestrin
