// Open at login: the switch shows what the login service reports, and says why
// a change did not simply succeed; the XDG autostart entry behind it.
#include "base/Shared.h"
#include "capture/FakeLoginService.h"
#include "capture/LoginItem.h"
#include "platform/autostart/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kestrin;
using Status = LoginService::Status;

namespace {

// Tests the open-at-login switch against a fake service, then the autostart entry on real files in
// a temporary directory. For the switch, a test sets what the service will answer, calls set(),
// and reads back the state, message and signals. For the entry, registering, unregistering and
// status() are checked against what is on disk. One test joins the two by putting the switch on
// top of the real autostart service.
struct Login {
    FakeLoginService* service;
    std::unique_ptr<LoginItem> item;
};

Login makeLogin(Status status)
{
    auto service = std::make_unique<FakeLoginService>();
    service->current = status;
    // The raw pointer is taken before the move, because the item then owns the service. It is
    // valid only as long as the item lives, so keep the whole Login while using service.
    FakeLoginService* raw = service.get();
    return {raw, std::make_unique<LoginItem>(std::move(service))};
}

} // namespace

TEST(LoginItem, StartsFromTheServiceStatus)
{
    EXPECT_TRUE(makeLogin(Status::enabled).item->enabled());
    EXPECT_FALSE(makeLogin(Status::notRegistered).item->enabled());
    EXPECT_FALSE(makeLogin(Status::requiresApproval).item->enabled());
    EXPECT_TRUE(makeLogin(Status::enabled).item->message().isEmpty());
}

TEST(LoginItem, RefusedChangeShowsTheRealStateAndTheReason)
{
    Login l = makeLogin(Status::notRegistered);
    l.service->registerError = QStringLiteral("disk full");
    // The value is false before and after, yet one enabledChanged is required: without it a toggle
    // already drawn as on would stay on.
    QSignalSpy enabledSpy(l.item.get(), &LoginItem::enabledChanged);
    l.item->set(true);
    EXPECT_FALSE(l.item->enabled());
    EXPECT_EQ(l.item->message(), QStringLiteral("The system didn't allow it: disk full"));
    // A toggle the user flipped must be told to go back.
    EXPECT_EQ(enabledSpy.count(), 1);
}

TEST(LoginItem, ApprovalWinsOverTheError)
{
    // The service refuses with an error and also reports that approval is pending. The approval
    // text must be shown, since the plain error would hide what the person can do.
    Login l = makeLogin(Status::requiresApproval);
    l.service->registerError = QStringLiteral("refused");
    l.item->set(true);
    EXPECT_FALSE(l.item->enabled());
    EXPECT_EQ(l.item->message(), LoginItem::approvalMessage());

    // Here registering gives no error but leaves the service waiting for approval, so the switch
    // has to read the status again afterwards and not take a missing error as success.
    Login pending = makeLogin(Status::notRegistered);
    pending.service->afterRegister = Status::requiresApproval;
    pending.item->set(true);
    EXPECT_FALSE(pending.item->enabled());
    EXPECT_EQ(pending.item->message(), LoginItem::approvalMessage());
}

TEST(LoginItem, SuccessClearsAnEarlierMessage)
{
    Login l = makeLogin(Status::notRegistered);
    l.service->registerError = QStringLiteral("nope");
    l.item->set(true);
    ASSERT_FALSE(l.item->message().isEmpty());
    l.service->registerError.reset();
    // The spy is made after the failed attempt, so its count covers only the clearing of the old
    // message.
    QSignalSpy messageSpy(l.item.get(), &LoginItem::messageChanged);
    l.item->set(true);
    EXPECT_TRUE(l.item->enabled());
    EXPECT_TRUE(l.item->message().isEmpty());
    EXPECT_EQ(messageSpy.count(), 1);
    l.item->set(false);
    EXPECT_FALSE(l.item->enabled());
    EXPECT_TRUE(l.item->message().isEmpty());
    EXPECT_EQ(l.service->unregisterCalls, 1);
}

TEST(LoginItem, SharedSeamSwapsTheSwitch)
{
    Login l = makeLogin(Status::enabled);
    {
        // The guard makes this item the shared one for the inner block only; the check after the
        // block shows that the replacement ends with it.
        ScopedShared<LoginItem> guard(*l.item);
        EXPECT_EQ(&LoginItem::shared(), l.item.get());
    }
    EXPECT_NE(&LoginItem::shared(), l.item.get());
}

class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A stand-alone installed entry is written for each test. The autostart directory is not
        // created here, so registering also has to work when it is missing.
        ASSERT_TRUE(dir_.isValid());
        entry_ = dir_.filePath(QStringLiteral("share/applications/kestrin.desktop"));
        QDir().mkpath(QFileInfo(entry_).path());
        QFile f(entry_);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Desktop Entry]\nType=Application\nName=Kestrin\nExec=/opt/kestrin/lib/kestrin/Kestrin\n");
    }
    QString autostartDir() const { return dir_.filePath(QStringLiteral("config/autostart")); }

    QTemporaryDir dir_;
    QString entry_;
};

TEST_F(XdgAutostartTest, RegisterLinksTheInstalledEntryAndUnregisterRemovesIt)
{
    XdgAutostart autostart(autostartDir(), entry_);
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    EXPECT_EQ(autostart.registerItem(), std::nullopt);
    EXPECT_EQ(autostart.status(), Status::enabled);
    const QFileInfo made(autostart.entryPath());
    EXPECT_EQ(made.fileName(), QStringLiteral("kestrin.desktop"));
    // The entry must be a link to the installed file, not a copy of it, so that it follows later
    // changes to that file.
    EXPECT_TRUE(made.isSymLink());
    EXPECT_EQ(made.symLinkTarget(), entry_);
    // Twice is fine.
    EXPECT_EQ(autostart.registerItem(), std::nullopt);
    EXPECT_EQ(autostart.unregisterItem(), std::nullopt);
    EXPECT_EQ(autostart.status(), Status::notRegistered);
    // isSymLink() looks at the link itself, whereas exists() follows it and would also be false
    // for a link left behind with a missing target.
    EXPECT_FALSE(QFileInfo(autostart.entryPath()).isSymLink());
    EXPECT_EQ(autostart.unregisterItem(), std::nullopt);
}

TEST_F(XdgAutostartTest, SwitchedOffCopyCountsAsOffAndIsReplaced)
{
    XdgAutostart autostart(autostartDir(), entry_);
    // Either key alone switches an entry off. Each round puts a regular file where the link would
    // go, and registering must replace it for the status to become enabled.
    for (const QByteArray& off : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        QDir().mkpath(autostartDir());
        QFile copy(autostart.entryPath());
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write("[Desktop Entry]\nType=Application\nExec=Kestrin\n" + off + "\n");
        // Closing writes the buffered text out before status() reads the file.
        copy.close();
        EXPECT_EQ(autostart.status(), Status::notRegistered) << off.constData();
        EXPECT_EQ(autostart.registerItem(), std::nullopt);
        EXPECT_EQ(autostart.status(), Status::enabled);
        EXPECT_EQ(autostart.unregisterItem(), std::nullopt);
    }
}

TEST_F(XdgAutostartTest, NotInstalledRefusesWithAReason)
{
    // An empty entry path stands for a program that is not installed: registering returns a reason
    // and creates nothing.
    XdgAutostart autostart(autostartDir(), QString());
    EXPECT_EQ(autostart.status(), Status::notFound);
    const std::optional<QString> failure = autostart.registerItem();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->contains(QStringLiteral("isn't installed"))) << failure->toStdString();
    EXPECT_FALSE(QFileInfo::exists(autostart.entryPath()));

    // Through the switch: off, with the reason.
    LoginItem item(std::make_unique<XdgAutostart>(autostartDir(), QString()));
    item.set(true);
    EXPECT_FALSE(item.enabled());
    EXPECT_TRUE(item.message().startsWith(QStringLiteral("The system didn't allow it: Kestrin isn't installed")));
}

TEST_F(XdgAutostartTest, LinkToARemovedInstallationIsOff)
{
    XdgAutostart autostart(autostartDir(), entry_);
    ASSERT_EQ(autostart.registerItem(), std::nullopt);
    // The link in the autostart directory stays but its target is gone. The status must come from
    // the target, or the switch would show on for a program that cannot start.
    QFile::remove(entry_);
    EXPECT_EQ(autostart.status(), Status::notFound);
}
