// One Kestrin per desktop session and data folder. The first launch owns the
// name "app.kestrin.Kestrin" on the session bus (with a suffix for another
// data folder than the usual one: the demo, KESTRIN_DATA_DIR); a later launch (the desktop's
// capture shortcut runs `Kestrin --capture`, a second click on the icon runs
// `Kestrin`) hands its request to that one and ends. Only callers of the same
// user are heard: the session bus lets in no other, and each call's sender is
// checked again. Without a session bus each launch runs on its own. Main
// thread.
//
//   SingleInstance instance;
//   if (instance.claim() == SingleInstance::Claim::another)
//       return instance.handOver(SingleInstance::requestIn(arguments)) ? 0 : 1;
//   QObject::connect(&instance, &SingleInstance::requested, ...);
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrin {

class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Request { show, capture };
    enum class Claim { first, another, noBus };

    static inline const QString baseName = QStringLiteral("app.kestrin.Kestrin");
    static inline const QString objectPath = QStringLiteral("/app/kestrin/Kestrin");
    static inline const QString interfaceName = QStringLiteral("app.kestrin.Kestrin");
    // The command-line option that asks for a capture.
    static inline const QString captureOption = QStringLiteral("--capture");

    // `name`: the bus name of the instance (serviceNameFor).
    explicit SingleInstance(QDBusConnection bus = QDBusConnection::sessionBus(), QString name = baseName,
                            QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the name for this process, or learns that another has it.
    Claim claim();
    // Hands `request` to the instance that holds the name and waits for it
    // to answer; false (with one line on standard error) when none did.
    bool handOver(Request request, int timeoutMs = 10000);

    // The bus name for the instance working over `dataFolder`: the base name
    // for the usual folder, else the base name with the folder's digest.
    static QString serviceNameFor(const QString& dataFolder, const QString& usualFolder);
    QString serviceName() const { return name_; }

    // What a launch with `arguments` (the program's own name excluded) asks.
    static Request requestIn(const QStringList& arguments);

Q_SIGNALS:
    // A later launch asked for this (queued on the main thread).
    void requested(kestrin::SingleInstance::Request request);

private:
    class Endpoint;
    friend class Endpoint;
    // Whether the caller `sender` (a unique bus name) runs as this user.
    bool sameUser(const QString& sender) const;

    QDBusConnection bus_;
    QString name_;
    std::unique_ptr<Endpoint> endpoint_;
    bool owner_ = false;
};

} // namespace kestrin
