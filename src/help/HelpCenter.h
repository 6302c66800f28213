// The one help centre: which topic the help window shows. Any part of the
// application opens help on a topic by setting it here and then opening the
// window; the topic lasts for the run (never stored).
//
//   HelpCenter::shared().setTopic(HelpTopic::agents);
//   app.openHelp();
#pragma once

#include "help/HelpTopic.h"

#include <QObject>
#include <QString>

namespace kestrin {

class HelpCenter : public QObject {
    Q_OBJECT
    // The topic's raw value ("start", "agents", …); other texts are ignored.
    Q_PROPERTY(QString topic READ topicName WRITE setTopicName NOTIFY topicChanged)

public:
    explicit HelpCenter(QObject* parent = nullptr) : QObject(parent) {}

    static HelpCenter& shared();
    static void setShared(HelpCenter* centre);

    HelpTopic topic() const { return topic_; }
    void setTopic(HelpTopic t);
    QString topicName() const { return HelpTopics::rawValue(topic_); }
    void setTopicName(const QString& raw);

Q_SIGNALS:
    void topicChanged();

private:
    HelpTopic topic_ = HelpTopic::start;
};

} // namespace kestrin
