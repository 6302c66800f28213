// What one proposal card shows, worked out from the proposal as the
// conversation's turn list hands it to views (a map): the title and symbol,
// the middle part (the linkify explanation, the diff of an update, or an
// excerpt), and which pills the status row holds. The card itself only lays
// this out and calls its owner's actions.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace kestrin {

class ProposalCardModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap proposal READ proposal WRITE setProposal NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    // "links", "diff" or "excerpt".
    Q_PROPERTY(QString detailKind READ detailKind NOTIFY changed)
    // The linkify explanation or the excerpt.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    // The diff's rows, at most 14 maps {text, added}: of the note's file when
    // the proposal was made from it, else of its text.
    Q_PROPERTY(QVariantList diffRows READ diffRows NOTIFY changed)
    // "… and N more changed lines", or empty.
    Q_PROPERTY(QString diffMore READ diffMore NOTIFY changed)
    Q_PROPERTY(bool noVisibleChange READ noVisibleChange NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    // Why it failed or was refused, for the red line; empty when the detail
    // already says it (a linkify with nothing to link).
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // False for a proposal refused before it was offered: no Apply.
    Q_PROPERTY(bool canApply READ canApply NOTIFY changed)
    Q_PROPERTY(QString applyTitle READ applyTitle NOTIFY changed)
    Q_PROPERTY(bool hasNote READ hasNote NOTIFY changed)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY changed)
    Q_PROPERTY(QString noteId READ noteId NOTIFY changed)

public:
    static constexpr int kDiffRows = 14;

    explicit ProposalCardModel(QObject* parent = nullptr) : QObject(parent) {}

    QVariantMap proposal() const { return proposal_; }
    void setProposal(const QVariantMap& proposal);

    QString title() const { return title_; }
    QString symbol() const { return symbol_; }
    QString detailKind() const { return detailKind_; }
    QString detail() const { return detail_; }
    QVariantList diffRows() const { return diffRows_; }
    QString diffMore() const { return diffMore_; }
    // Said of a change still to be made: once made, the status row says what was done.
    bool noVisibleChange() const
    {
        return detailKind_ == QLatin1String("diff") && diffRows_.isEmpty()
               && (state() == QLatin1String("pending") || state() == QLatin1String("failed"));
    }
    QString state() const;
    QString message() const;
    QString failure() const;
    bool canApply() const;
    QString applyTitle() const { return applyTitle_; }
    bool hasNote() const;
    bool canUndo() const;
    QString noteId() const;

Q_SIGNALS:
    void changed();

private:
    QVariantMap proposal_;
    QString title_;
    QString symbol_;
    QString detailKind_;
    QString detail_;
    QVariantList diffRows_;
    QString diffMore_;
    QString applyTitle_;
};

} // namespace kestrin
