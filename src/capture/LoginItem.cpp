// The open-at-login switch over the platform's login service.
#include "capture/LoginItem.h"

#include "base/Shared.h"
#include "capture/LoginService.h"

namespace kestrin {

// The service must not be null, since status() is called on it here. It can be read from service_
// because that member is declared, and so initialised, before enabled_.
LoginItem::LoginItem(std::unique_ptr<LoginService> service, QObject* parent)
    : QObject(parent), service_(std::move(service)), enabled_(service_->status() == LoginService::Status::enabled)
{
}

LoginItem::~LoginItem() = default;

namespace {

// A program that installed no login service has nothing to register with.
class NoLoginService final : public LoginService {
public:
    Status status() const override { return Status::notFound; }
    std::optional<QString> registerItem() override { return QStringLiteral("this program has no login service"); }
    // Removing what was never registered counts as success, so set(false) leaves no message while
    // set(true) shows the refusal above.
    std::optional<QString> unregisterItem() override { return std::nullopt; }
};

std::function<std::unique_ptr<LoginService>()>& systemService()
{
    // A static inside the function exists from the first call, so a factory can be installed early
    // in startup whatever the order in which other statics are set up.
    static std::function<std::unique_ptr<LoginService>()> make;
    return make;
}

} // namespace

void LoginItem::setSystemService(std::function<std::unique_ptr<LoginService>()> make)
{
    systemService() = std::move(make);
}

LoginItem& LoginItem::shared()
{
    return sharedInstance<LoginItem>([] {
        const auto& make = systemService();
        // Without an installed factory the switch still works and simply reads as off. An
        // installed factory has to return a service, never null.
        return new LoginItem(make ? make() : std::make_unique<NoLoginService>());
    });
}

void LoginItem::setShared(LoginItem* item) { installShared(item); }

QString LoginItem::refusedMessage(const QString& reason)
{
    return QStringLiteral("The system didn't allow it: ") + reason;
}

QString LoginItem::approvalMessage()
{
    return QStringLiteral("Approve Kestrin in your desktop's settings (startup applications).");
}

void LoginItem::set(bool on)
{
    // The status is read after the attempt, so a refused change shows what the service really
    // holds. A registration that succeeds but waits for approval first clears the message, then
    // announces enabled as false, then sets the approval text, which replaces whatever message was
    // there.
    const std::optional<QString> failure = on ? service_->registerItem() : service_->unregisterItem();
    setMessage(failure ? refusedMessage(*failure) : QString());
    const LoginService::Status status = service_->status();
    setEnabled(status == LoginService::Status::enabled);
    if (status == LoginService::Status::requiresApproval)
        setMessage(approvalMessage());
}

void LoginItem::setEnabled(bool enabled)
{
    // Always announced: a refused change must move a toggle the user flipped back.
    enabled_ = enabled;
    Q_EMIT enabledChanged();
}

void LoginItem::setMessage(const QString& message)
{
    // Unlike setEnabled, the same text again is not announced.
    if (message_ == message)
        return;
    message_ = message;
    Q_EMIT messageChanged();
}

} // namespace kestrin
