// The Ask screen's own logic: its widths, the input's send rule, submitting a
// question (recorded in the recent questions, then asked through the
// conversation), saving the latest answer as a note, the start page's lower
// part and recent rows, and following the newest text unless the user
// scrolled away (a scroll-wheel watch over the whole application while the
// conversation shows). The view lays this out; the conversation and the
// history stay where they live.
#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace kestrin {

class ChatModel;
class History;
class RowList;
class Store;
class WindowState;

class AskViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window's model for each Ask view.")
    Q_MOC_INCLUDE("ask/ChatModel.h")
    Q_MOC_INCLUDE("app/controls/RowList.h")
    // The window's conversation.
    Q_PROPERTY(kestrin::ChatModel* chat READ chat CONSTANT)
    Q_PROPERTY(double available READ available WRITE setAvailable NOTIFY availableChanged)
    Q_PROPERTY(double conversationWidth READ conversationWidth NOTIFY availableChanged)
    Q_PROPERTY(double startWidth READ startWidth NOTIFY availableChanged)
    Q_PROPERTY(QString input READ input WRITE setInput NOTIFY inputChanged)
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool userScrolled READ userScrolled WRITE setUserScrolled NOTIFY userScrolledChanged)
    // Whether the scroll-wheel watch is on (while the conversation shows).
    Q_PROPERTY(bool watching READ watching WRITE setWatching NOTIFY watchingChanged)
    // The start page: "indexing", "suggestions" or "recent".
    Q_PROPERTY(QString lowerPart READ lowerPart NOTIFY lowerPartChanged)
    Q_PROPERTY(bool showAllRecent READ showAllRecent WRITE setShowAllRecent NOTIFY recentChanged)
    // The recent questions and searches shown: {id, text, kind, date}.
    Q_PROPERTY(kestrin::RowList* recentRows READ recentRows CONSTANT)
    Q_PROPERTY(int recentCount READ recentCount NOTIFY recentChanged)
    Q_PROPERTY(QString indexingStatus READ indexingStatus NOTIFY lowerPartChanged)
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY suggestionsChanged)

public:
    // The window's conversation, the store it answers from, the recent
    // questions, and the window for the selection and the save and search
    // requests.
    AskViewModel(ChatModel& chat, Store& store, History& history, WindowState& window, QObject* parent = nullptr);
    ~AskViewModel() override;

    static double conversationWidthFor(double available);
    static double startWidthFor(double available);
    // Spaces and tabs trimmed, something left.
    static bool sendable(const QString& input);
    // Whitespace and line breaks trimmed.
    static QString question(const QString& text);
    // "indexing" while syncing a library under 50 notes, "suggestions" with no
    // history, else "recent".
    static QString lowerPartFor(bool syncing, int noteCount, int historyCount);
    // The first 5 of more than 5 items unless all are asked for.
    static int recentShown(int count, bool showAll);

    ChatModel* chat() const { return &chat_; }
    double available() const { return available_; }
    void setAvailable(double width);
    double conversationWidth() const { return conversationWidthFor(available_); }
    double startWidth() const { return startWidthFor(available_); }
    QString input() const { return input_; }
    void setInput(const QString& text);
    bool canSend() const;
    bool busy() const;
    bool userScrolled() const { return userScrolled_; }
    void setUserScrolled(bool on);
    bool watching() const { return watching_; }
    void setWatching(bool on);
    QString lowerPart() const;
    bool showAllRecent() const { return showAllRecent_; }
    void setShowAllRecent(bool on);
    RowList* recentRows() const { return recentRows_; }
    int recentCount() const;
    QString indexingStatus() const;
    QStringList suggestions() const;

    // Asks `text` unless it is blank or an answer runs; true when asked.
    Q_INVOKABLE bool submit(const QString& text);
    Q_INVOKABLE void stop();
    // The newest finished answer with text goes to the new-note sheet.
    Q_INVOKABLE bool saveLatestAnswer();
    Q_INVOKABLE void saveAnswer(const QString& turnId);
    // A recent row's click: searches run as searches, questions are asked again.
    Q_INVOKABLE void chooseRecent(const QString& text, const QString& kind);
    Q_INVOKABLE void removeRecent(const QString& id);
    Q_INVOKABLE void clearRecent();
    // The note a citation or a card points at becomes the selected note.
    Q_INVOKABLE void openNote(const QString& id);
    // "3 hr. ago" for a recent row.
    Q_INVOKABLE QString age(const QDateTime& date) const;
    // "Notes · 3 hours ago" for a source card.
    Q_INVOKABLE QString sourceMeta(const QString& folder, const QDateTime& modified) const;

Q_SIGNALS:
    void availableChanged();
    void inputChanged();
    void canSendChanged();
    void busyChanged();
    void userScrolledChanged();
    void watchingChanged();
    void lowerPartChanged();
    void recentChanged();
    void suggestionsChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshRecent();

    ChatModel& chat_;
    Store& store_;
    History& history_;
    WindowState& window_;
    RowList* recentRows_;
    double available_ = 1000;
    QString input_;
    bool userScrolled_ = false;
    bool watching_ = false;
    bool showAllRecent_ = false;
};

} // namespace kestrin
