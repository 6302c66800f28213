// The expressions' one instance, and the accessors through which the tests
// hold the gates and faster scans to the expressions they stand before.
#include "privacy/SecretExpressions.h"

namespace kestrin::Redactor {

const SecretExpressions& ex()
{
    static const SecretExpressions e;
    return e;
}

const text::Regex& assignmentExpression() { return ex().assignment.get(); }

const text::Regex& placeholderExpression() { return ex().placeholder.get(); }

const text::Regex& contextWordsExpression() { return ex().contextWords.get(); }

const text::Regex& phraseExpression() { return ex().phrase.get(); }

const text::Regex& singleWordLineExpression() { return ex().singleWordLine.get(); }

const text::Regex& labelOrPlaceholderExpression() { return ex().labelOrPlaceholder.get(); }

const text::Regex& cardExpression() { return ex().card.get(); }

const text::Regex& ibanExpression() { return ex().iban.get(); }

} // namespace kestrin::Redactor
