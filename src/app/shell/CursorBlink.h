// The text cursor blinks as it does in GTK's applications: it stops after ten
// seconds without typing, left showing, and blinks again at the next key or
// click. A blinking cursor in a focused field redraws the window twice a
// second for as long as the application is open; an idle window draws nothing.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

namespace kestrin {

class CursorBlink : public QObject {
    Q_OBJECT

public:
    // GTK's gtk-cursor-blink-timeout, and GNOME's cursor-blink-timeout, by default.
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // Watches the whole application from now on.
    explicit CursorBlink(std::chrono::milliseconds timeout = kTimeout, QObject* parent = nullptr);
    ~CursorBlink() override;

    bool blinking() const { return !stopped_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void stop();
    void resume();

    QTimer idle_;
    // The desktop's flash time, which the cursor gets back when it blinks again.
    int flashTime_ = 0;
    bool stopped_ = false;
};

} // namespace kestrin
