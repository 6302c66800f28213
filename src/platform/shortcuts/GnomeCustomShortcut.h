// The capture shortcut as a custom keyboard shortcut in GNOME's own settings
// (Settings → Keyboard → Custom Shortcuts), the one way GNOME lets a program
// have a global shortcut under Wayland. GNOME runs the shortcut's command,
// `Kestrin --capture`, and that launch hands the capture to the running
// instance. The entry lives at one path of ours in the
// org.gnome.settings-daemon.plugins.media-keys schema and is written and
// removed with the `gsettings` program, so whatever settings backend the
// session uses (dconf, or a test's keyfile) is the one written.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin {

class GnomeCustomShortcut {
public:
    static inline const QString listSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    static inline const QString entrySchema =
        QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
    static inline const QString listKey = QStringLiteral("custom-keybindings");
    static inline const QString path =
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/kestrin-capture/");
    static inline const QString name = QStringLiteral("Kestrin capture");
    static inline const QString binding = QStringLiteral("<Control><Alt><Super>n");

    // `gsettings` by default; tests may name another.
    explicit GnomeCustomShortcut(QString gsettings = QStringLiteral("gsettings"));

    // Whether GNOME's schema is installed here (false on other desktops).
    bool available() const;
    // Adds our entry running `command`, or points it there again, keeping the
    // keys it is bound to. A new entry gets `binding`, unless another custom
    // shortcut of the person's holds those keys: it then gets none, for the
    // person to choose (see holderOf). Empty on success, else why it failed.
    QString install(const QString& command) const;
    // The keys our entry is bound to, in GNOME's form ("<Control><Alt><Super>n",
    // "" when none); nothing when there is no entry of ours.
    std::optional<QString> boundKeys() const;
    // The name of another custom shortcut bound to `keys` (GNOME's form);
    // nothing when none is.
    std::optional<QString> holderOf(const QString& keys) const;

    // GNOME's form of keys as a person reads them: "<Control><Alt><Super>n"
    // is "Ctrl+Alt+Super+N".
    static QString readable(const QString& keys);
    // Whether two texts in GNOME's form name the same keys (modifiers in any
    // order and spelling, the key in any case).
    static bool sameKeys(const QString& a, const QString& b);
    // Drops our entry; other custom shortcuts stay. True when one was there.
    bool remove() const;
    // The command our entry runs; nothing when there is no entry of ours.
    std::optional<QString> installedCommand() const;

    // `program --capture`, each word quoted as a shell word where needed;
    // with `environment` (name, value), run through `env` with those set, and
    // `arguments` before --capture: the switches of the copy that installs it
    // (--demo, its data folder), so a press reaches that copy.
    static QString captureCommand(const QString& program, const QStringList& arguments = {},
                                  const QList<std::pair<QString, QString>>& environment = {});
    // A list of text in GVariant's text form and back ("@as []", "['/a/']").
    static std::optional<QStringList> parseStringArray(const QString& text);
    static QString stringArray(const QStringList& items);
    // A text as a GVariant string literal.
    static QString quoted(const QString& text);
    // A GVariant string literal's text.
    static std::optional<QString> unquoted(const QString& literal);

private:
    struct Run {
        bool ok = false;
        QString out;
        QString error;
    };
    Run gsettings(const QStringList& arguments) const;
    std::optional<QStringList> entries() const;

    QString program_;
};

} // namespace kestrin
