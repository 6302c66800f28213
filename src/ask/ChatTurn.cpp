/*
 * Answers a turn's cited sources from its current text and sources.
 */
#include "ask/ChatTurn.h"

#include "ask/CitedSources.h"

namespace kestrin {

QList<std::pair<int, Note>> ChatTurn::citedSources() const { return kestrin::citedSources(text, sources); }

} // namespace kestrin
