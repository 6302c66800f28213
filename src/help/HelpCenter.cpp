// The shared help centre.
#include "help/HelpCenter.h"

#include "base/Shared.h"

namespace kestrin {

// Keeps the current help topic behind one shared object, with every change passing through
// setTopic.
HelpCenter& HelpCenter::shared()
{
    return sharedInstance<HelpCenter>([] { return new HelpCenter; });
}

void HelpCenter::setShared(HelpCenter* centre) { installShared(centre); }

void HelpCenter::setTopic(HelpTopic t)
{
    // Setting the topic already shown emits nothing, so views bound to it don't refresh
    // needlessly.
    if (t == topic_)
        return;
    topic_ = t;
    Q_EMIT topicChanged();
}

void HelpCenter::setTopicName(const QString& raw)
{
    if (const std::optional<HelpTopic> t = HelpTopics::fromRawValue(raw))
        setTopic(*t);
}

} // namespace kestrin
