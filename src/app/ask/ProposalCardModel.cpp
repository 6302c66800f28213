/*
 * Works out what a card shows in one pass when its proposal map is set, and keeps the results in
 * fields. setProposal empties those fields, translates the kind's name, fills in the title,
 * symbol, button text and the detail that suits the kind, and then emits the one signal the
 * properties share. The state, the message, the note's id and the flags are not kept but read from
 * the stored map on each call. failure joins both sides, since it compares the map's message with
 * the computed detail.
 */
#include "app/ask/ProposalCardModel.h"

#include "notes/LinkFinder.h"
#include "ask/LineDiff.h"
#include "ask/ModelTools.h"
#include "ask/ProposalCardText.h"

#include <QDateTime>

#include <optional>

namespace kestrin {

namespace {

// The match is exact and case-sensitive; a missing or unknown name gives nullopt, which leaves the
// card blank.
std::optional<Proposal::Kind> kindNamed(const QString& name)
{
    static const std::pair<const char*, Proposal::Kind> kinds[] = {{"linkify", Proposal::Kind::linkify},
                                                                   {"update", Proposal::Kind::update},
                                                                   {"append", Proposal::Kind::append},
                                                                   {"create", Proposal::Kind::create},
                                                                   {"reminder", Proposal::Kind::reminder}};
    for (const auto& [n, k] : kinds)
        if (name == QLatin1String(n))
            return k;
    return std::nullopt;
}

} // namespace

void ProposalCardModel::setProposal(const QVariantMap& proposal)
{
    // An equal map leaves the fields alone and emits nothing, so views are not refreshed for it.
    if (proposal == proposal_)
        return;
    proposal_ = proposal;
    // Each kind fills only some of these fields, so all are emptied first; otherwise the diff rows
    // of an update would remain when the next proposal is an append.
    title_.clear();
    symbol_.clear();
    detailKind_.clear();
    detail_.clear();
    diffRows_.clear();
    diffMore_.clear();
    applyTitle_.clear();

    const std::optional<Proposal::Kind> kind = kindNamed(proposal.value(QStringLiteral("kind")).toString());
    if (kind) {
        const QVariantMap note = proposal.value(QStringLiteral("note")).toMap();
        // A note's file is shown as its own text, the one the change is made to.
        const QVariant baseValue = proposal.value(QStringLiteral("base"));
        // Presence decides, not content: a base whose text is empty still replaces the note's
        // body, and an update is then compared with empty text.
        const bool hasBase = baseValue.isValid() && !baseValue.isNull();
        const QVariantMap base = baseValue.toMap();
        const QString body =
            hasBase ? base.value(QStringLiteral("text")).toString() : note.value(QStringLiteral("body")).toString();
        const QString text = proposal.value(QStringLiteral("text")).toString();
        const QString folder = proposal.value(QStringLiteral("folder")).toString();
        title_ = ProposalCardText::title(*kind, note.value(QStringLiteral("title")).toString(),
                                         proposal.value(QStringLiteral("title")).toString(), folder);
        symbol_ = ProposalCardText::symbol(*kind);
        applyTitle_ = ProposalCardText::applyTitle(*kind);
        switch (*kind) {
        case Proposal::Kind::linkify:
            detailKind_ = QStringLiteral("links");
            // With a base, the link count comes ready in the map, and 0 shows the refusal text.
            // Without one, the links are counted in the body, and a count of 0 still goes to
            // linkifyDetail.
            if (hasBase && base.value(QStringLiteral("links")).toInt() == 0)
                detail_ = nothingToLinkRefusal();
            else
                detail_ = ProposalCardText::linkifyDetail(hasBase ? base.value(QStringLiteral("links")).toInt()
                                                                  : LinkFinder::find(body).size());
            break;
        case Proposal::Kind::update: {
            detailKind_ = QStringLiteral("diff");
            // The comparison runs from the current body to the proposed text. With 20 changed
            // lines, the first 14 become rows and moreChangedLines gets 20 and 14 to word the
            // rest; identical texts give no rows, which noVisibleChange relies on.
            const QList<LineDiff::Line> lines = LineDiff::changedLines(body, text);
            for (qsizetype i = 0; i < std::min<qsizetype>(kDiffRows, lines.size()); ++i)
                diffRows_.append(
                    QVariantMap{{QStringLiteral("text"), lines[i].text}, {QStringLiteral("added"), lines[i].added}});
            diffMore_ = ProposalCardText::moreChangedLines(lines.size(), kDiffRows);
            break;
        }
        case Proposal::Kind::append:
            detailKind_ = QStringLiteral("excerpt");
            detail_ = text;
            break;
        case Proposal::Kind::create:
            detailKind_ = QStringLiteral("excerpt");
            detail_ = ProposalCardText::createExcerpt(text);
            break;
        case Proposal::Kind::reminder: {
            detailKind_ = QStringLiteral("excerpt");
            const QVariant due = proposal.value(QStringLiteral("due"));
            // A missing or null due becomes nullopt, so the excerpt is told that there is no time
            // instead of getting an invalid date.
            const std::optional<QDateTime> when =
                due.isValid() && !due.isNull() ? std::optional<QDateTime>(due.toDateTime()) : std::nullopt;
            detail_ = ProposalCardText::reminderExcerpt(when, folder, text);
            break;
        }
        }
    }
    Q_EMIT changed();
}

QString ProposalCardModel::state() const { return proposal_.value(QStringLiteral("state")).toString(); }

QString ProposalCardModel::message() const { return proposal_.value(QStringLiteral("message")).toString(); }

QString ProposalCardModel::failure() const
{
    // The comparison is by exact text, so a message worded even slightly differently from the
    // detail is shown as well.
    if (state() != QLatin1String("failed") || message() == detail_)
        return {};
    return message();
}

bool ProposalCardModel::canApply() const
{
    // Maps made before cards could be refused hold no such key.
    return proposal_.value(QStringLiteral("canApply"), true).toBool();
}

bool ProposalCardModel::hasNote() const
{
    // A note map without an id does not count, so noteId is non-empty whenever this is true.
    const QVariant note = proposal_.value(QStringLiteral("note"));
    return note.isValid() && !note.isNull() && !note.toMap().value(QStringLiteral("id")).toString().isEmpty();
}

// A map without this key counts as false, the opposite of canApply's default.
bool ProposalCardModel::canUndo() const { return proposal_.value(QStringLiteral("canUndo")).toBool(); }

QString ProposalCardModel::noteId() const
{
    return proposal_.value(QStringLiteral("note")).toMap().value(QStringLiteral("id")).toString();
}

} // namespace kestrin
