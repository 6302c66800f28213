// The model's saved copy: read back, it gives exactly the vectors of the
// model loaded from the published files, for every kernel this machine runs;
// a copy made from other files, for another kernel, or damaged reads as none.
#include "notes/index/Embedder.h"
#include "notes/index/embedder/SentenceModel.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kestrin {
namespace {

const QStringList kTexts = {
    QStringLiteral("How do I reset my router password?"),
    QStringLiteral("Budget for the trip to Lisbon: flights, hotel, food"),
    QString::fromUtf8("Café crème — naïve façade, 東京駅, emoji 👩‍👩‍👧"),
    QStringLiteral("word ").repeated(400),
};

QString folder() { return test::shareDir() + QStringLiteral("/sentence-model"); }

TEST(SavedSentenceModel, GivesTheVectorsOfThePublishedFilesBitForBit)
{
    QTemporaryDir dir;
    for (PackedMatrix::Kernel kernel :
         {PackedMatrix::Kernel::Portable, PackedMatrix::Kernel::Avx2, PackedMatrix::Kernel::Avx512}) {
        if (!PackedMatrix::runs(kernel))
            continue;
        SCOPED_TRACE(int(kernel));
        QString error;
        const std::unique_ptr<SentenceModel> published = SentenceModel::load(folder(), &error, kernel);
        ASSERT_TRUE(published) << error.toStdString();
        const QString file = dir.filePath(QStringLiteral("model-%1").arg(int(kernel)));
        ASSERT_TRUE(published->savePacked(file, QStringLiteral("files v1")));
        EXPECT_EQ(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

        const std::unique_ptr<SentenceModel> saved =
            SentenceModel::loadPacked(file, QStringLiteral("files v1"), kernel);
        ASSERT_TRUE(saved);
        EXPECT_EQ(saved->maxTokens(), published->maxTokens());
        EXPECT_EQ(saved->dimension(), published->dimension());
        for (const QString& text : kTexts) {
            EXPECT_EQ(saved->tokens(text), published->tokens(text));
            EXPECT_EQ(saved->vectorFor(text), published->vectorFor(text)) << text.left(40).toStdString();
        }
        EXPECT_FALSE(saved->vectorFor(QString()));

        // Saved again from the saved copy, it is the same file.
        const QString again = file + QStringLiteral(".again");
        ASSERT_TRUE(saved->savePacked(again, QStringLiteral("files v1")));
        QFile a(file), b(again);
        ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        EXPECT_TRUE(a.readAll() == b.readAll());
    }
}

TEST(SavedSentenceModel, EachModelFolderKeepsACopyOfItsOwn)
{
    // Two installs taking turns would otherwise overwrite each other's copy
    // and pack the model again on every start.
    const QString here =
        Embedder::packedModelPath(QStringLiteral("en"), QStringLiteral("/usr/share/kestrin/sentence-model"));
    const QString there = Embedder::packedModelPath(
        QStringLiteral("en"), QDir::homePath() + QStringLiteral("/.local/share/kestrin/sentence-model"));
    EXPECT_NE(here, there);
    EXPECT_EQ(QFileInfo(here).dir(), QFileInfo(there).dir());
    EXPECT_EQ(here,
              Embedder::packedModelPath(QStringLiteral("en"), QStringLiteral("/usr/share/kestrin/./sentence-model/")));
    EXPECT_NE(here,
              Embedder::packedModelPath(QStringLiteral("de"), QStringLiteral("/usr/share/kestrin/sentence-model")));
}

TEST(SavedSentenceModel, AnythingItDoesNotMatchReadsAsNoModel)
{
    QTemporaryDir dir;
    const PackedMatrix::Kernel kernel = PackedMatrix::bestKernel();
    const std::unique_ptr<SentenceModel> published = SentenceModel::load(folder(), nullptr, kernel);
    ASSERT_TRUE(published);
    const QString file = dir.filePath(QStringLiteral("model"));
    ASSERT_TRUE(published->savePacked(file, QStringLiteral("files v1")));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();

    EXPECT_FALSE(SentenceModel::loadPacked(dir.filePath(QStringLiteral("missing")), QStringLiteral("files v1")));
    EXPECT_FALSE(SentenceModel::loadPacked(file, QStringLiteral("files v2"), kernel));
    if (kernel != PackedMatrix::Kernel::Portable) {
        EXPECT_FALSE(SentenceModel::loadPacked(file, QStringLiteral("files v1"), PackedMatrix::Kernel::Portable));
    }

    const auto damaged = [&](const QByteArray& bytes) {
        const QString path = dir.filePath(QStringLiteral("damaged"));
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        return SentenceModel::loadPacked(path, QStringLiteral("files v1"), kernel);
    };
    // Cut anywhere, from the header to the last byte.
    for (const qsizetype size : {qsizetype(0), qsizetype(5), qsizetype(40), qsizetype(5000), whole.size() / 3,
                                 whole.size() / 2, whole.size() - 4, whole.size() - 1})
        EXPECT_FALSE(damaged(whole.left(size))) << size;
    // Longer than what it describes, or with another magic or format.
    EXPECT_FALSE(damaged(whole + QByteArray(16, '\0')));
    QByteArray magic = whole;
    magic[0] = 'X';
    EXPECT_FALSE(damaged(magic));
    QByteArray format = whole;
    format[8] = char(format[8] + 1);
    EXPECT_FALSE(damaged(format));
    // An intact copy still reads.
    EXPECT_TRUE(damaged(whole));
}

} // namespace
} // namespace kestrin
